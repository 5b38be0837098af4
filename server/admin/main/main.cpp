// vexlo-admin: the operator's command-line tool. Everything but the process's own environment
// and clock lives in the vexlo_admin library (AdminTool.h).

#include "admin/AdminTool.h"

#include <iostream>

int main(int argc, char** argv)
{
    vexlo::admin::AdminToolOptions options;
    options.environment = vexlo::net::processEnvironment();
    return vexlo::admin::runAdminTool({argv + 1, argv + argc}, options, std::cout, std::cerr);
}

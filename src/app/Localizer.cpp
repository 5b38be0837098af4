#include "app/Localizer.h"

#include "app/App.h"

namespace vexlo {

bool Localizer::japanese() const
{
    return _app.appInfo->languageCode() == "ja";
}

} // namespace vexlo

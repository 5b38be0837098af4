#pragma once
// The built-in banned-word list for nicknames, in force until the remote configs send one of
// their own (which replaces it whole). The order matters: sanitizeText masks word after word,
// and a later entry may match what an earlier one masked.

#include "app/PlayerData.h"

namespace vexlo {

TextList const& builtInBannedWords();

} // namespace vexlo

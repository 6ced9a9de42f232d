// The steps both installation roads share: one installation of a bundle at a time, and
// the exchange of the new bundle with the installed one.
#pragma once

#include <sys/stat.h>

#include <string>

#include "folder.hpp"
#include "framework/updater/install.hpp"

namespace framework::updater::detail {

// Waits for, then holds, the lock of the bundle `name` in `parent`: the file
// ".<name>.lock" beside it, created when missing unless `create` is false (then a missing
// one fails), never followed if it is a link. Released when the descriptor closes.
Result<UniqueFd> lock_bundle(int parent, const std::string& name, bool create = true);

// The name of the one folder that an unpacked update holds in `folder`.
Result<std::string> only_folder_in(int folder);

// Puts `incoming` (inside `staging`) in the place of `name` (inside `parent`), which must
// still be the folder `checked` (device and inode) that the caller checked: at once with
// RENAME_EXCHANGE, else by moving the old one aside first and back again should the new one
// not move in. Answers the name, inside `staging`, where the old bundle now lies. On
// failure the installed bundle is where it was, unless it could not be put back: then
// `stranded` is set, and it lies in `staging`, which the caller must keep.
Result<std::string> exchange_into_place(int parent, const std::string& name, const struct stat& checked, int staging,
                                        const std::string& incoming, const RenameAt& rename_at, bool& stranded);

// Refreshes the bundle's time, a hint for desktops that the program changed.
void touch(int parent, const std::string& name);

}  // namespace framework::updater::detail

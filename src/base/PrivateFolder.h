// The program's private per-user folder for files it hands to other programs or keeps only for a
// while: "zandrel-<uid>", mode 0700, under $XDG_RUNTIME_DIR, else under the temporary folder.
//
// The temporary folder is shared by every user, who may have created the name first (as a folder
// of their own, or a link to somewhere else). A folder is used only when it is a real folder (not
// a symbolic link), owned by this user and closed to everyone else; otherwise there is none, and
// callers do without it rather than write where someone else can read or redirect.
#pragma once

#include <QString>

#include <optional>

namespace zandrel {

// The private folder, made when missing; nothing when no safe one can be had.
std::optional<QString> privateFolder();

// The private folder under one base folder (the runtime or temporary folder), made when missing.
std::optional<QString> privateFolderUnder(const QString& base);

// A folder of this name inside a private folder, made 0700 when missing and checked the same way.
std::optional<QString> privateSubfolder(const QString& parent, const QString& name);

} // namespace zandrel

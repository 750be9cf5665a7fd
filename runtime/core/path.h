#pragma once
// Windows-style file names on this file system. Forms, settings files and
// tables carry names such as "C:\DATA\LOGO.BMP"; every file function of the
// runtime, and the table engine, turns them into a real path here:
//  - "\" and "/" both separate folders;
//  - a drive letter "X:" maps to the folder in the environment variable
//    QRF_DRIVE_X (or one set with setDriveMapping), else to what the drive
//    mapping files (qrfview/drives.ini in the user's, then the system's
//    configuration folders) say for the drive or a folder on it; an
//    unmapped drive is dropped, so "C:\DATA" is "/DATA" and "C:name" is
//    relative;
//  - a name that does not exist as written is looked up without regard to
//    letter case, folder by folder;
//  - a name that is no valid UTF-8 is 8-bit text of the program's code page
//    (a form's, a table's or a host's text): it names the file whose name
//    the file system spells in UTF-8, as a file dialog or another program
//    names it (setFileNameDecoder).
// docs/paths.md describes the mapping for users.

#include <string>
#include <string_view>
#include <vector>

namespace rt {

// The real path for a Windows-style name. Folders that exist are found in
// any letter case; the part that does not exist yet (a file about to be
// created) is kept as written. "" stays "".
std::string resolvePath(std::string_view name);

// A folder as SET PATH can name it. SET PATH parts its folders at ";" and
// ",", so a folder whose name holds one ("Reports, 2026") is named by the
// link the system keeps for it while the program holds it open (for the
// rest of the program). Other folders, and one that cannot be opened, come
// back as given.
std::string searchPathFolder(const std::string& folder);

// As resolvePath, without the letter-case lookup: separators, drive and
// code page only.
std::string mapPathSyntax(std::string_view name);

// Turns a name that is no valid UTF-8 (8-bit text of the program's code
// page) into UTF-8; the user-interface runtime sets it, which knows the code
// page. Without one such names are used as their bytes.
using FileNameDecoder = std::string (*)(std::string_view);
void setFileNameDecoder(FileNameDecoder decode);
// A name (or a wildcard pattern) as the file system spells it: UTF-8.
std::string fileSystemSpelling(std::string_view name);

// Maps a drive letter (A-Z, any case) to a folder; an empty folder removes
// the mapping. Mappings set here win over QRF_DRIVE_<letter>.
void setDriveMapping(char letter, std::string folder);
// The folder a drive letter maps to, "" when unmapped.
std::string driveMapping(char letter);

// The drive mapping files in the order they are read: the user's
// ($XDG_CONFIG_HOME or ~/.config), each of $XDG_CONFIG_DIRS (default
// /etc/xdg), then the configuration folder of the installation the program
// runs from; each as <folder>/qrfview/drives.ini. They are read once; the
// reload reads them again (after the environment changed).
std::vector<std::string> driveMappingFiles();
void reloadDriveMappingFiles();

// The folder that stands for the Windows folder (GETENV("windir")): the
// environment variable windir when set, else $XDG_CONFIG_HOME/qrfview, else
// $HOME/.config/qrfview. Created when missing. Never "/".
std::string windowsFolder();
// `parent`/`name`, made for this account alone (mode 0700) in a folder every
// account may write to. A name another account holds there (its folder, a
// link, one others may write to) is not used: a fresh folder of this
// account's is made beside it, once for the whole run.
std::string ownFolderIn(const std::string& parent, const std::string& name);
// This account's own folder for temporary files: qrfview-tmp-<user id> in
// $TMPDIR (an absolute one), else in /tmp, made as ownFolderIn makes it.
std::string tempFolder();

// Wildcard match of one name part as Windows does it: "*" and "?", no
// regard to letter case, "*.*" also matching names without an extension.
bool wildcardMatch(std::string_view pattern, std::string_view name);
bool hasWildcards(std::string_view name);

}  // namespace rt

#pragma once
// Where the system keeps its files on Linux.
#include <filesystem>
#include <string>

namespace tesk {

// The common data folder "Microscopy": $TESK_DATA_DIR when set, else
// $XDG_DATA_HOME/Microscopy, else ~/.local/share/Microscopy. Settings/, Buffer/ and
// DbImgFiles/ are created on first use; a folder that cannot be created is reported
// through *error and the path is still returned.
std::filesystem::path DataFolder(std::string* error = nullptr);

// The folder of the running program (its resources lie beside it).
std::filesystem::path ProgramFolder();

// The folder of the shared object or program that contains addr.
std::filesystem::path ModuleFolderOf(const void* addr);

// Per-user folder for lock files: $TESK_RUNTIME_DIR, else $XDG_RUNTIME_DIR/tesk, else
// /tmp/tesk-<uid>; created with mode 0700. Empty, with the reason in *error, when the
// folder is not ours alone: another user's, writable by others, or a symbolic link.
std::filesystem::path RuntimeFolder(std::string* error = nullptr);

}  // namespace tesk

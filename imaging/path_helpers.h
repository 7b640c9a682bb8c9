#pragma once
// Folders and parts of paths; every folder of the system's files is built with these.
// Folders end in a separator.
#include <string>

namespace tesk {

// The common data folder for subfolder "Microscopy" (the data folder of the platform
// layer), ending in '/'; other subfolders lie beside it. Empty when no folder is known.
std::string GetCommonAppDataFolder(const std::string& subfolder);
// The folder of the running program, ending in '/'.
std::string GetModuleFolder();
// The folder part of a path, ending in '/' ("" when the path has none).
std::string GetFolderOfPath(const std::string& path);
// The file name without folder and extension.
std::string GetFileTitleFromPath(const std::string& path);
// The extension without its dot, in lower case ("" when there is none).
std::string GetFileExtension(const std::string& path);

}  // namespace tesk

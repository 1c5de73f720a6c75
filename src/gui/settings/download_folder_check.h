#pragma once
// Whether downloads can be written to a folder: it exists or can be made,
// and a file can be created in it. Tried for real, because the permission
// bits say nothing for an administrator or a read-only mount.
#include <QString>

#include <optional>
#include <string>

namespace veltrano {

// Makes the folder when it is missing, then creates and removes a probe file
// in it. Nothing when downloads can go there; else why not, for the user.
std::optional<QString> download_folder_problem(const std::string& folder);

}  // namespace veltrano

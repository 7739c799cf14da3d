// Where a bundle comes from: a folder of the user's, or a clone of a GitHub repository whose
// root holds ".git" at most four folders above the bundle.
#pragma once

#include "surface/install/install_rows.h"

#include <filesystem>

namespace surface::install {

// Git when the folder lies in a clone whose origin is a GitHub address (git from PATH); else
// local: the clone's root when there is one, the folder as given otherwise.
Origin detect_origin(const std::filesystem::path& folder);

// Git with the remote's key, HEAD and dirty flag; local with the root when git or a GitHub
// remote is missing.
Origin origin_from_repo(const std::filesystem::path& root);

}  // namespace surface::install

/*
 * mkdtemp makes a folder with a unique name, which it writes over the X's of the pattern; the
 * destructor deletes it with its contents.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace test_support {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vellumo-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  m_path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Gives back owner rights a test may have taken away, which would hinder the removal.
  std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(m_path, ignored);
}

}  // namespace test_support

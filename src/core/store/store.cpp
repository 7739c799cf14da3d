#include "core/store/store.h"

#include "core/store/recover.h"

namespace core::store {

Result<Store> Store::open(const std::filesystem::path& path) {
  auto connection = recover::prepare(path);
  if (!connection) return std::unexpected(connection.error());
  return Store(path, std::move(*connection));
}

}  // namespace core::store

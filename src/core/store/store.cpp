#include "core/store/store.h"

#include "core/store/recover.h"

namespace core::store {

Result<Store> Store::open(const std::filesystem::path& path) {
  auto prepared = recover::prepare(path);
  if (!prepared) return std::unexpected(prepared.error());
  for (const OpenStep step : open_steps()) {
    if (auto done = step(prepared->connection); !done) return std::unexpected(done.error());
  }
  Store store(path, std::move(prepared->connection));
  store.m_quarantined = std::move(prepared->quarantined);
  return store;
}

}  // namespace core::store

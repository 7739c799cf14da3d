// The provider commands: the catalog, configured providers, their models and their API keys.
// A key read here goes to the credential store and nowhere else: never printed, never logged.
#pragma once

#include "commands.h"

namespace commands::provider {

Outcome providers(const Context& context);
Outcome catalog(const Context& context);
Outcome provider_configure(const Context& context);
Outcome provider_save(const Context& context);
Outcome provider_model(const Context& context);
Outcome provider_remove(const Context& context);
Outcome key_set(const Context& context);
Outcome key_clear(const Context& context);
Outcome models(const Context& context);

}  // namespace commands::provider

#include "config/legacy_secure_store.h"

namespace app {

namespace {

// No old store here: the migration finds no entries.
class EmptyLegacySecureStore final : public LegacySecureStore {
public:
    QMap<QString, QString> readAll() override { return {}; }
    void deleteAll() override {}
};

}  // namespace

LegacySecureStore& LegacySecureStore::platform()
{
    static LegacySecureStore* store = new EmptyLegacySecureStore();
    return *store;
}

}  // namespace app

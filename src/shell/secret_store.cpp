/*
 * Keeps one secret text in the desktop's credential store through libsecret, found by a service
 * and account pair. `read`, `write` and `remove` each start an asynchronous request and return;
 * the answer comes later through the GLib main context, so a loop must be running. The caller's
 * callback travels as the request's user data, and the completion function takes it back, calls it
 * once and frees it.
 */
#include "shell/secret_store.h"

#include <libsecret/secret.h>

#include <memory>

#include "common/c_callback.h"
#include "context/asset_serving.h"
#include "shell/glib_holders.h"

namespace vorn {
namespace {

// Static because requests still under way refer to it after the call that started them has
// returned. The null name ends the attribute list.
const SecretSchema* sessionSchema() {
  // Items are found by their two attributes whatever schema name stored them.
  static const SecretSchema schema = {"app.vornkits.desktop.Session",
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

using SecretValuePtr = GHolder<SecretValue, secret_value_unref>;

// Takes the error over.
std::string describe(GError* error) {
  // The message is copied into the returned string before `owned` frees the error. A null error
  // gives the fixed text.
  const GErrorPtr owned(error);
  return owned ? owned->message : "credential store failure";
}

}  // namespace

SecretStore::SecretStore(std::string service, std::string account)
    : service_(std::move(service)), account_(std::move(account)) {}

void SecretStore::read(std::function<void(Result<std::optional<std::string>>)> done) {
  using Done = decltype(done);
  secret_password_lookup(
      sessionSchema(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        // Owning the callback first means that each return below frees it.
        auto cb = reclaimFromC<Done>(data);
        GError* error = nullptr;
        // Read as bytes with their length: a token may hold U+0000, which a C string would end.
        const SecretValuePtr secret(secret_password_lookup_binary_finish(result, &error));
        // The error has to be looked at before the value: a failed lookup and a missing item both
        // give a null secret, but only the missing item is a success, with nullopt.
        if (error != nullptr) {
          (*cb)(Result<std::optional<std::string>>::failure(describe(error)));
          return;
        }
        if (!secret) {
          (*cb)(Result<std::optional<std::string>>::success(std::nullopt));
          return;
        }
        // A stored secret of length zero becomes an empty string, which the caller can tell from
        // nullopt.
        gsize length = 0;
        const gchar* bytes = secret_value_get(secret.get(), &length);
        std::string value(bytes, length);
        // A difference after the lossy conversion means invalid bytes, so the read fails rather
        // than handing back an altered secret.
        if (utf8Lossy(value) != value) {  // U+0000 is valid here, unlike for g_utf8_validate
          (*cb)(
              Result<std::optional<std::string>>::failure("the stored secret is not valid UTF-8"));
          return;
        }
        (*cb)(Result<std::optional<std::string>>::success(std::move(value)));
      },
      releaseToC(std::move(done)), "service", service_.c_str(), "account", account_.c_str(),
      nullptr);
}

void SecretStore::write(const std::string& secret, std::function<void(Status)> done) {
  using Done = decltype(done);
  // The whole text with its length, U+0000 included, as the same "text/plain" secret that a
  // password store makes.
  const SecretValuePtr value(
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  // libsecret updates an item that already has these attributes in the default collection, so
  // repeated writes leave one item.
  secret_password_store_binary(
      sessionSchema(), SECRET_COLLECTION_DEFAULT, "Vorn session", value.get(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto cb = reclaimFromC<Done>(data);
        GError* error = nullptr;
        if (!secret_password_store_finish(result, &error)) {
          (*cb)(Status::failure(describe(error)));
          return;
        }
        (*cb)(Status::success());
      },
      releaseToC(std::move(done)), "service", service_.c_str(), "account", account_.c_str(),
      nullptr);
}

void SecretStore::remove(std::function<void(Status)> done) {
  using Done = decltype(done);
  secret_password_clear(
      sessionSchema(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto cb = reclaimFromC<Done>(data);
        GError* error = nullptr;
        secret_password_clear_finish(result, &error);  // false without error: nothing to remove
        // The error alone decides, so removing an absent item reports success.
        if (error != nullptr) {
          (*cb)(Status::failure(describe(error)));
          return;
        }
        (*cb)(Status::success());
      },
      releaseToC(std::move(done)), "service", service_.c_str(), "account", account_.c_str(),
      nullptr);
}

}  // namespace vorn

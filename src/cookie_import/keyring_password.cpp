#include "cookie_import/keyring_password.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace arv {

namespace {

// libsecret's SecretSchema, laid out as its header declares it (the header is not needed to build).
struct SchemaAttribute {
    const char* name;
    int type;  // SECRET_SCHEMA_ATTRIBUTE_STRING = 0
};
struct Schema {
    const char* name;
    int flags;  // SECRET_SCHEMA_DONT_MATCH_NAME = 1 << 1
    SchemaAttribute attributes[32];
    int reserved;
    void* reserved1[7];
};

using LookupSync = char* (*)(const Schema*, void* cancellable, void** error, ...);
using PasswordFree = void (*)(char*);
using ErrorFree = void (*)(void*);

}  // namespace

KeyringAnswer chromiumKeyringPassword() {
    KeyringAnswer answer;
    // Without a session bus the lookup could only start one: no keyring is reachable.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        answer.why = "no desktop session bus to ask the keyring";
        return answer;
    }
    void* library = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        answer.why = "libsecret-1.so.0 is not installed";
        return answer;
    }
    const auto lookup = reinterpret_cast<LookupSync>(::dlsym(library, "secret_password_lookup_sync"));
    const auto passwordFree = reinterpret_cast<PasswordFree>(::dlsym(library, "secret_password_free"));
    const auto errorFree = reinterpret_cast<ErrorFree>(::dlsym(library, "g_error_free"));
    if (lookup == nullptr || passwordFree == nullptr) {
        answer.why = "libsecret-1.so.0 lacks secret_password_lookup_sync";
        ::dlclose(library);
        return answer;
    }
    Schema schema{};
    schema.name = "chrome_libsecret_os_crypt_password_v2";
    schema.flags = 1 << 1;
    schema.attributes[0] = {"application", 0};
    for (const char* application : {"chromium", "chrome"}) {
        void* error = nullptr;
        char* password =
            lookup(&schema, nullptr, &error, "application", application, static_cast<char*>(nullptr));
        if (error != nullptr && errorFree != nullptr) errorFree(error);
        if (password != nullptr) {
            answer.password = std::string(password);
            // The password's copy in libsecret's memory is wiped by its own free.
            passwordFree(password);
            break;
        }
    }
    // libsecret's threads may still run after a lookup, so the library stays loaded.
    if (!answer.password) answer.why = "the keyring holds no Chromium password";
    return answer;
}

}  // namespace arv

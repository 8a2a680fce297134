#pragma once
// The account's two tokens in the desktop's protected per-user store (the Secret Service, through
// libsecret). The pages reach it as "plugin:secrets|<command>":
//
//   get_all {}              -> {"mivo_token": text|null, "mivo_refresh": text|null}
//   set {name, value}       -> null, then the event "mivo://token-changed" {name} to every window
//   delete {name}           -> null, then the same event
//
// Only the two token names are accepted: the pages have no business with any other secret of the
// user's. Every call to the store is asynchronous and gives up after a timeout, so a hung or locked
// keyring never freezes a window.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/shell.h"

namespace mivo::shell {

inline constexpr const char* kTokenChangedEvent = "mivo://token-changed";
inline constexpr unsigned kSecretTimeoutMs = 5000;

/** Whether `name` is one of the two secrets the pages may touch. */
bool is_token_name(const std::string& name);

/** The store the service talks to; the real one is libsecret, tests may give another. */
class SecretBackend {
 public:
  virtual ~SecretBackend() = default;
  /** done(value or nullopt when absent, error text or empty). */
  using LookupDone = std::function<void(std::optional<std::string> value, std::string error)>;
  /** done(error text, empty on success). */
  using Done = std::function<void(std::string error)>;
  virtual void lookup(const std::string& name, LookupDone done) = 0;
  virtual void store(const std::string& name, const std::string& value, Done done) = 0;
  virtual void clear(const std::string& name, Done done) = 0;
};

/**
 * libsecret against the session's Secret Service. Reaching it (the service, its session, each call) is
 * given up after `timeout_ms`; an unlock prompt the keyring shows meanwhile may take as long as the user.
 */
std::unique_ptr<SecretBackend> libsecret_backend(unsigned timeout_ms = kSecretTimeoutMs);

class SecretsService {
 public:
  /** `changed(name)` is told after every successful write or removal. */
  SecretsService(std::unique_ptr<SecretBackend> backend, std::function<void(const std::string&)> changed);
  void handle(const std::string& command, Request& request, const ResponderPtr& responder);

 private:
  std::shared_ptr<SecretBackend> backend_;
  std::function<void(const std::string&)> changed_;
};

/** The "secrets" service over libsecret, broadcasting "mivo://token-changed". */
Service secrets_service();

}  // namespace mivo::shell

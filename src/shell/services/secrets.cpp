/*
 * Reads, writes and removes the two login tokens in the desktop keyring without blocking the main
 * loop. SecretsService checks the command and its arguments; LibsecretBackend makes a Pending for
 * each operation, opens the service, starts the libsecret call and ends in Pending::on_ready,
 * which answers and deletes the Pending. The Pending hangs on its cancellable as object data, so
 * the overridden prompt method can find it and stop its timer. After a successful write or removal
 * the `changed` callback runs, which secrets_service turns into an event.
 */
#include "shell/services/secrets.h"

#include <libsecret/secret.h>

#include "shell/ipc.h"
#include "shell/services/core.h"

namespace mivo::shell {

bool is_token_name(const std::string& name) { return name == "mivo_token" || name == "mivo_refresh"; }

namespace {

const SecretSchema* token_schema() {
  // Static, so the pointer stays valid for calls still in flight. Lookup, store and clear must
  // share this schema and its "name" attribute, or a stored token would not be found again.
  static const SecretSchema schema = [] {
    // Zeroed first: the attribute list ends at the first entry without a name.
    SecretSchema s{};
    s.name = "app.mivo.desktop.Token";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"name", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

constexpr const char* kPendingKey = "mivo-pending-secret-call";

/**
 * One call in flight: its cancellable, the timer that cancels it, and whether the timer fired. The
 * timer bounds reaching the keyring (opening the service and its session, the calls themselves); once
 * the keyring asks the user to unlock it, the prompt may take as long as the user needs.
 */
struct Pending {
  GCancellable* cancellable = g_cancellable_new();
  guint timer = 0;
  bool timed_out = false;
  // Reads the libsecret result and answers the caller. For one call either this or `fail` runs,
  // not both.
  std::function<void(GAsyncResult*)> finish;
  /** Answers the call when the service itself could not be reached. */
  std::function<void(const std::string& why)> fail;
  // Our own reference, null until the service has been opened; the destructor releases it.
  SecretService* service = nullptr;

  Pending() { g_object_set_data(G_OBJECT(cancellable), kPendingKey, this); }
  ~Pending() {
    // The timer's callback holds a bare pointer to this object, so it has to go before the object
    // does.
    stop_timer();
    // Whoever still holds a reference to the cancellable must not find a pointer to a deleted
    // Pending on it.
    g_object_set_data(G_OBJECT(cancellable), kPendingKey, nullptr);
    g_object_unref(cancellable);
    if (service) g_object_unref(service);
  }

  void stop_timer() {
    if (timer) g_source_remove(timer);
    timer = 0;
  }

  static void arm(Pending* p, unsigned timeout_ms) {
    p->timer = g_timeout_add(timeout_ms, [](gpointer data) -> gboolean {
      auto* self = static_cast<Pending*>(data);
      // The source removes itself by its return value. Clearing the id keeps stop_timer from
      // removing a source that no longer exists.
      self->timer = 0;
      // Set before cancelling, so that `why` sees it whenever the cancelled operation finishes.
      self->timed_out = true;
      g_cancellable_cancel(self->cancellable);
      return G_SOURCE_REMOVE;
    }, p);
  }

  static void on_ready(GObject*, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Pending*>(data);
    // `finish` is a member of the object, so the deletion has to wait until it has returned.
    self->finish(result);
    delete self;
  }

  std::string why(GError* error) const {
    // After a timeout the GError would speak merely of a cancelled operation, so the flag takes
    // precedence.
    if (timed_out) return "系统钥匙串没有回应";
    std::string text = error && error->message ? error->message : "未知错误";
    return "系统钥匙串不可用: " + text;
  }
};

// The service as libsecret's, except that a prompt (the keyring's unlock dialog) stops the timer of
// the call that led to it.
struct MivoSecretService {
  // Has to be the first member: GObject casts between the two types rely on the same address.
  SecretService parent;
};
struct MivoSecretServiceClass {
  SecretServiceClass parent_class;
};

// Generates mivo_secret_service_get_type and the parent class pointer used below, and expects the
// init and class_init functions under exactly these names.
G_DEFINE_TYPE(MivoSecretService, mivo_secret_service, SECRET_TYPE_SERVICE)

void mivo_secret_service_init(MivoSecretService*) {}

void mivo_secret_service_prompt_async(SecretService* self, SecretPrompt* prompt, const GVariantType* return_type,
                                      GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
  if (cancellable) {
    // The timer is stopped before the parent opens the dialog, so it cannot cancel the call while
    // the user is typing. A cancellable without a Pending is passed on unchanged.
    if (auto* p = static_cast<Pending*>(g_object_get_data(G_OBJECT(cancellable), kPendingKey))) p->stop_timer();
  }
  SECRET_SERVICE_CLASS(mivo_secret_service_parent_class)
      ->prompt_async(self, prompt, return_type, cancellable, callback, user_data);
}

void mivo_secret_service_class_init(MivoSecretServiceClass* klass) {
  SECRET_SERVICE_CLASS(klass)->prompt_async = mivo_secret_service_prompt_async;
}

// Every operation sets `fail` and `finish` before with_service, because the callbacks take charge
// of the Pending from there. They capture no pointer to the backend, so a call in flight can
// outlast it.
class LibsecretBackend final : public SecretBackend {
 public:
  explicit LibsecretBackend(unsigned timeout_ms) : timeout_ms_(timeout_ms) {}

  void lookup(const std::string& name, LookupDone done) override {
    auto* p = start();
    // This copy of `done` must be made before the next statement moves it away.
    p->fail = [done](const std::string& why) { done(std::nullopt, why); };
    p->finish = [p, done = std::move(done)](GAsyncResult* result) {
      GError* error = nullptr;
      SecretValue* value = secret_service_lookup_finish(p->service, result, &error);
      if (error) {
        const std::string why = p->why(error);
        g_error_free(error);
        done(std::nullopt, why);
        return;
      }
      std::optional<std::string> out;
      // No value and no error means the token is absent, reported as nullopt with an empty error.
      // A value that is not text ends the same way.
      if (value) {
        if (const gchar* text = secret_value_get_text(value)) out = std::string(text);
        secret_value_unref(value);
      }
      done(out, "");
    };
    with_service(p, [name](Pending* p, SecretService* service) {
      GHashTable* attributes = secret_attributes_build(token_schema(), "name", name.c_str(), nullptr);
      secret_service_lookup(service, token_schema(), attributes, p->cancellable, Pending::on_ready, p);
      g_hash_table_unref(attributes);
    });
  }

  void store(const std::string& name, const std::string& value, Done done) override {
    auto* p = start();
    p->fail = done;
    p->finish = [p, done](GAsyncResult* result) {
      GError* error = nullptr;
      const gboolean ok = secret_service_store_finish(p->service, result, &error);
      // A failure without a GError still gets an error text from `why`; an empty string would be
      // taken for success.
      std::string why = ok && !error ? "" : p->why(error);
      if (error) g_error_free(error);
      done(why);
    };
    with_service(p, [name, value](Pending* p, SecretService* service) {
      GHashTable* attributes = secret_attributes_build(token_schema(), "name", name.c_str(), nullptr);
      SecretValue* secret = secret_value_new(value.c_str(), -1, "text/plain");
      const std::string label = "Mivo 登录令牌 (" + name + ")";
      // An item with the same attributes is updated, so setting a token twice leaves one entry.
      // The label is for people looking through the keyring; lookups go by the attributes.
      secret_service_store(service, token_schema(), attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), secret,
                           p->cancellable, Pending::on_ready, p);
      secret_value_unref(secret);
      g_hash_table_unref(attributes);
    });
  }

  void clear(const std::string& name, Done done) override {
    auto* p = start();
    p->fail = done;
    p->finish = [p, done](GAsyncResult* result) {
      GError* error = nullptr;
      secret_service_clear_finish(p->service, result, &error);  // false without error: there was nothing to remove
      // Just an error counts as failure, so deleting an absent token succeeds and is announced
      // like any other removal.
      std::string why = error ? p->why(error) : "";
      if (error) g_error_free(error);
      done(why);
    };
    with_service(p, [name](Pending* p, SecretService* service) {
      GHashTable* attributes = secret_attributes_build(token_schema(), "name", name.c_str(), nullptr);
      secret_service_clear(service, token_schema(), attributes, p->cancellable, Pending::on_ready, p);
      g_hash_table_unref(attributes);
    });
  }

 private:
  Pending* start() {
    auto* p = new Pending;
    // Armed before the service is opened, so that the limit covers the opening as well.
    Pending::arm(p, timeout_ms_);
    return p;
  }

  /** Opens the service (and its session) under the call's timer, then runs `call` with it. */
  void with_service(Pending* p, std::function<void(Pending*, SecretService*)> call) {
    // Carries the Pending and the next step across the asynchronous open; the callback's
    // unique_ptr frees it on both paths.
    struct Opening {
      Pending* p;
      std::function<void(Pending*, SecretService*)> call;
    };
    // Opening our own type is what brings the prompt override into play; with the stock type the
    // unlock dialog would run against the timer.
    secret_service_open(mivo_secret_service_get_type(), nullptr, SECRET_SERVICE_OPEN_SESSION, p->cancellable,
                        [](GObject*, GAsyncResult* result, gpointer data) {
                          std::unique_ptr<Opening> opening(static_cast<Opening*>(data));
                          GError* error = nullptr;
                          SecretService* service = secret_service_open_finish(result, &error);
                          Pending* p = opening->p;
                          if (!service) {
                            p->fail(p->why(error));
                            if (error) g_error_free(error);
                            // on_ready does not run when the open fails, so the Pending is deleted
                            // here.
                            delete p;
                            return;
                          }
                          // Has to be set before the call starts, as every `finish` reads the
                          // service from the Pending.
                          p->service = service;
                          opening->call(p, service);
                        },
                        new Opening{p, std::move(call)});
  }

  unsigned timeout_ms_;
};

}  // namespace

std::unique_ptr<SecretBackend> libsecret_backend(unsigned timeout_ms) {
  return std::make_unique<LibsecretBackend>(timeout_ms);
}

SecretsService::SecretsService(std::unique_ptr<SecretBackend> backend, std::function<void(const std::string&)> changed)
    : backend_(std::move(backend)), changed_(std::move(changed)) {}

void SecretsService::handle(const std::string& command, Request& request, const ResponderPtr& r) {
  if (command == "get_all") {
    // Both lookups run together; the answer goes out when the second one is back.
    struct Both {
      Json out = Json::object();
      std::string error;
      // Must match the number of names in the loop below: the first answer takes it to 1 and
      // returns, the second to 0 and replies.
      int left = 2;
    };
    auto both = std::make_shared<Both>();
    for (const char* name : {"mivo_token", "mivo_refresh"}) {
      backend_->lookup(name, [both, r, key = std::string(name)](std::optional<std::string> value, std::string error) {
        // The first error is kept and sent once both lookups are back, so the responder is
        // answered one time.
        if (!error.empty() && both->error.empty()) both->error = error;
        both->out[key] = value ? Json(*value) : Json(nullptr);
        if (--both->left > 0) return;
        if (!both->error.empty()) r->reject(both->error);
        else r->json(both->out);
      });
    }
    return;
  }
  if (command != "set" && command != "delete") {
    r->reject("plugin:secrets|" + command + " 在这个版本里还不可用");
    return;
  }
  auto name = string_arg(request.json, "name");
  if (!name || !is_token_name(*name)) {
    r->reject("只能存取登录令牌 mivo_token 和 mivo_refresh");
    return;
  }
  auto changed = changed_;
  // Runs later, perhaps after the request is gone, hence the copies. The page gets its answer
  // before the change is announced; a failure announces nothing.
  auto done = [r, changed, key = *name](std::string error) {
    if (!error.empty()) {
      r->reject(error);
      return;
    }
    r->null();
    if (changed) changed(key);
  };
  if (command == "delete") {
    backend_->clear(*name, done);
    return;
  }
  auto value = string_arg(request.json, "value");
  if (!value || value->empty()) {
    r->reject("令牌不能为空");
    return;
  }
  backend_->store(*name, *value, done);
}

Service secrets_service() {
  auto holder = std::make_shared<std::unique_ptr<SecretsService>>();
  Service s{"secrets"};
  s.init = [holder](App& app) {
    // The callback keeps a bare pointer, so the App must outlive every write or removal in flight.
    App* a = &app;
    *holder = std::make_unique<SecretsService>(libsecret_backend(), [a](const std::string& name) {
      a->emit(kTokenChangedEvent, Json{{"name", name}});
    });
  };
  s.handle = [holder](App&, const std::string& command, Request& request, const ResponderPtr& r) {
    if (!*holder) {
      r->reject("系统钥匙串还没准备好");
      return;
    }
    (*holder)->handle(command, request, r);
  };
  return s;
}

}  // namespace mivo::shell

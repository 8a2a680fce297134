#include "shell/services/secrets.h"

#include <libsecret/secret.h>

#include "shell/ipc.h"
#include "shell/services/core.h"

namespace mivo::shell {

bool is_token_name(const std::string& name) { return name == "mivo_token" || name == "mivo_refresh"; }

namespace {

const SecretSchema* token_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "app.mivo.desktop.Token";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"name", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

/** One call in flight: its cancellable, the timer that cancels it, and whether the timer fired. */
struct Pending {
  GCancellable* cancellable = g_cancellable_new();
  guint timer = 0;
  bool timed_out = false;
  std::function<void(GAsyncResult*)> finish;

  ~Pending() {
    if (timer) g_source_remove(timer);
    g_object_unref(cancellable);
  }

  static void arm(Pending* p, unsigned timeout_ms) {
    p->timer = g_timeout_add(timeout_ms, [](gpointer data) -> gboolean {
      auto* self = static_cast<Pending*>(data);
      self->timer = 0;
      self->timed_out = true;
      g_cancellable_cancel(self->cancellable);
      return G_SOURCE_REMOVE;
    }, p);
  }

  static void on_ready(GObject*, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Pending*>(data);
    self->finish(result);
    delete self;
  }

  std::string why(GError* error) const {
    if (timed_out) return "系统钥匙串没有回应";
    std::string text = error && error->message ? error->message : "未知错误";
    return "系统钥匙串不可用: " + text;
  }
};

class LibsecretBackend final : public SecretBackend {
 public:
  explicit LibsecretBackend(unsigned timeout_ms) : timeout_ms_(timeout_ms) {}

  void lookup(const std::string& name, LookupDone done) override {
    auto* p = new Pending;
    p->finish = [p, done = std::move(done)](GAsyncResult* result) {
      GError* error = nullptr;
      gchar* value = secret_password_lookup_finish(result, &error);
      if (error) {
        const std::string why = p->why(error);
        g_error_free(error);
        done(std::nullopt, why);
        return;
      }
      std::optional<std::string> out;
      if (value) out = std::string(value);
      secret_password_free(value);
      done(out, "");
    };
    Pending::arm(p, timeout_ms_);
    secret_password_lookup(token_schema(), p->cancellable, Pending::on_ready, p, "name", name.c_str(), nullptr);
  }

  void store(const std::string& name, const std::string& value, Done done) override {
    auto* p = new Pending;
    p->finish = [p, done = std::move(done)](GAsyncResult* result) {
      GError* error = nullptr;
      const gboolean ok = secret_password_store_finish(result, &error);
      std::string why = ok && !error ? "" : p->why(error);
      if (error) g_error_free(error);
      done(why);
    };
    Pending::arm(p, timeout_ms_);
    const std::string label = "Mivo 登录令牌 (" + name + ")";
    secret_password_store(token_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), p->cancellable,
                          Pending::on_ready, p, "name", name.c_str(), nullptr);
  }

  void clear(const std::string& name, Done done) override {
    auto* p = new Pending;
    p->finish = [p, done = std::move(done)](GAsyncResult* result) {
      GError* error = nullptr;
      secret_password_clear_finish(result, &error);  // false without error: there was nothing to remove
      std::string why = error ? p->why(error) : "";
      if (error) g_error_free(error);
      done(why);
    };
    Pending::arm(p, timeout_ms_);
    secret_password_clear(token_schema(), p->cancellable, Pending::on_ready, p, "name", name.c_str(), nullptr);
  }

 private:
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
      int left = 2;
    };
    auto both = std::make_shared<Both>();
    for (const char* name : {"mivo_token", "mivo_refresh"}) {
      backend_->lookup(name, [both, r, key = std::string(name)](std::optional<std::string> value, std::string error) {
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

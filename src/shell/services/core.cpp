/*
 * Answers page commands about events, windows and the program's identity with three functions that
 * hold no state of their own. Installing them puts each in the handler map under its service name;
 * a call then reads its arguments from the request's JSON, acts on the App or a Window, and gives
 * one answer through the responder, a rejection if the command is unknown.
 */
#include "shell/services/core.h"

#include "shell/ipc.h"

#include <algorithm>

namespace mivo::shell {

std::optional<std::string> string_arg(const Json& body, const char* key) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

namespace {

void event_service(App& app, const std::string& command, Request& req, const ResponderPtr& r) {
  if (command != "emit" && command != "emit_to") {
    r->reject("plugin:event|" + command + " 在这个版本里还不可用");
    return;
  }
  auto event = string_arg(req.json, "event");
  if (!event || event->empty()) {
    r->reject("事件名缺失");
    return;
  }
  // The event name was found, so the body is known to be an object and value() cannot throw; an
  // absent payload is sent as null.
  const Json payload = req.json.value("payload", Json());
  if (command == "emit_to") {
    auto target = string_arg(req.json, "target");
    if (!target) {
      r->reject("emit_to 缺少 target");
      return;
    }
    // Our bridge has no per-window targeting on the page side: deliver to everyone, as emit does.
  }
  app.emit(*event, payload);
  r->null();
}

void window_service(App& app, const std::string& command, Request& req, const ResponderPtr& r) {
  // Without a string label the command applies to req.window.
  const std::string label = string_arg(req.json, "label").value_or(req.window);
  if (command == "get_all_windows") {
    r->json(app.window_labels());
    return;
  }
  Window* w = app.window(label);
  if (!w) {
    r->reject("没有这个窗口: " + label);
    return;
  }
  if (command == "hide") {
    w->hide();
  } else if (command == "show") {
    w->show();
  } else if (command == "unminimize") {
    w->unminimize();
  } else if (command == "set_focus") {
    w->set_focus();
  } else if (command == "set_drawn_area") {
    std::vector<Rect> rects;
    // A missing list becomes null and is rejected below, while an empty array is accepted and
    // passes on no rectangles.
    const Json list = req.json.is_object() ? req.json.value("rects", Json()) : Json();
    if (!list.is_array()) {
      r->reject("set_drawn_area 缺少 rects");
      return;
    }
    for (const Json& item : list) {
      const auto num = [&](const char* key) {
        // Anything that is not a number reads as 0, so a malformed item still yields a rectangle.
        // The clamp comes before the cast because converting a double outside the int32_t range is
        // undefined: 3e9 becomes 1000000, and 12.7 becomes 12.
        const Json v = item.is_object() ? item.value(key, Json()) : Json();
        return v.is_number() ? static_cast<int32_t>(std::clamp(v.get<double>(), -1e6, 1e6)) : 0;
      };
      rects.push_back(Rect{num("x"), num("y"), num("width"), num("height"), num("radius")});
    }
    w->set_drawn_area(rects);
  } else if (command == "is_visible") {
    r->json(w->is_visible());
    return;
  } else if (command == "is_focused") {
    r->json(w->is_focused());
    return;
  } else {
    r->reject("plugin:window|" + command + " 在这个版本里还不可用");
    return;
  }
  // Reached by the commands that only change the window; the queries have returned with their own
  // answer by now.
  r->null();
}

void app_service(App& app, const std::string& command, Request&, const ResponderPtr& r) {
  const auto& id = app.context().identity;
  if (command == "name") {
    r->json(id.product_name);
  } else if (command == "version") {
    r->json(id.version);
  } else if (command == "identifier") {
    r->json(id.identifier);
  } else if (command == "supports_multiple_windows") {
    r->json(true);
  } else {
    r->reject("plugin:app|" + command + " 在这个版本里还不可用");
  }
}

}  // namespace

// Assignment replaces a handler already stored under the same name.
void install_core_services(std::map<std::string, ServiceHandler>& handlers) {
  handlers["event"] = event_service;
  handlers["window"] = window_service;
  handlers["app"] = app_service;
}

}  // namespace mivo::shell

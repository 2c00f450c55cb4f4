// A dialog's message table: a static list that maps a window message, a command id or a
// control's notification to the member function that handles it. The dialog procedure
// walks the table (dialog.h); the first matching entry wins.
//
// Handlers come in three shapes:
//   void Handler()                         handled, result 0
//   os::LResult Handler(WParam, LParam)    handled, with this result
//   bool Handler(WParam, LParam)           false: the message takes its default course
#pragma once

#include <cstdint>
#include <span>
#include <variant>

#include "platform/messages.h"
#include "platform/windowing.h"

namespace kestrel::ui {

template <typename D>
struct MessageEntry {
  enum class Kind {
    Message,     // a window message
    Command,     // WM_COMMAND from a menu item, an accelerator or a control's click
    Notify,      // WM_COMMAND with a control's notification code
    Registered,  // a message whose number the dialog learns at run time
  };
  using Plain = void (D::*)();
  using WithResult = os::LResult (D::*)(os::WParam, os::LParam);
  using MayDecline = bool (D::*)(os::WParam, os::LParam);
  using RegisteredNumber = uint32_t (D::*)() const;

  Kind kind;
  uint32_t message = 0;               // Message
  uint16_t id = 0;                    // Command, Notify
  uint16_t code = 0;                  // Notify
  RegisteredNumber number = nullptr;  // Registered
  std::variant<Plain, WithResult, MayDecline> handler;
};

template <typename D, typename H>
MessageEntry<D> OnMessage(uint32_t message, H handler) {
  return {MessageEntry<D>::Kind::Message, message, 0, 0, nullptr, handler};
}
template <typename D, typename H>
MessageEntry<D> OnCommand(uint16_t id, H handler) {
  return {MessageEntry<D>::Kind::Command, 0, id, 0, nullptr, handler};
}
template <typename D, typename H>
MessageEntry<D> OnNotify(uint16_t id, uint16_t code, H handler) {
  return {MessageEntry<D>::Kind::Notify, 0, id, code, nullptr, handler};
}
template <typename D, typename H>
MessageEntry<D> OnRegistered(typename MessageEntry<D>::RegisteredNumber number, H handler) {
  return {MessageEntry<D>::Kind::Registered, 0, 0, 0, number, handler};
}

// What a table lookup did with a message.
struct Dispatched {
  bool handled = false;
  os::LResult result = 0;
};

// Finds the entry for (message, wParam) and calls its handler on `self`.
template <typename D>
Dispatched DispatchFromTable(D& self, std::span<const MessageEntry<D>> table, uint32_t message,
                             os::WParam wParam, os::LParam lParam) {
  using Entry = MessageEntry<D>;
  const uint16_t commandId = os::LoWord(wParam);
  const uint16_t notifyCode = os::HiWord(wParam);
  for (const Entry& entry : table) {
    bool matches = false;
    switch (entry.kind) {
      case Entry::Kind::Message:
        matches = entry.message == message;
        break;
      case Entry::Kind::Command:
        // A menu item or a button's click (code 0), or an accelerator (code 1, no control).
        matches = message == os::kWmCommand && entry.id == commandId &&
                  (notifyCode == 0 || (notifyCode == 1 && lParam == 0));
        break;
      case Entry::Kind::Notify:
        matches = message == os::kWmCommand && entry.id == commandId && entry.code == notifyCode;
        break;
      case Entry::Kind::Registered: {
        const uint32_t number = (self.*entry.number)();
        matches = number != 0 && number == message;
        break;
      }
    }
    if (!matches) continue;
    if (auto plain = std::get_if<typename Entry::Plain>(&entry.handler)) {
      (self.*(*plain))();
      return {true, 0};
    }
    if (auto withResult = std::get_if<typename Entry::WithResult>(&entry.handler))
      return {true, (self.*(*withResult))(wParam, lParam)};
    auto mayDecline = std::get<typename Entry::MayDecline>(entry.handler);
    return {(self.*mayDecline)(wParam, lParam), 0};
  }
  return {};
}

}  // namespace kestrel::ui

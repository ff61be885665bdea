/*
 * Keeps one process-wide list of logged calls: ZEPGUILogCall appends to it, and ZEPGUITakeCalls
 * hands over the whole list and leaves it empty.
 */
#include "call_log.h"

#include <utility>

namespace {

std::vector<ZEPGUICall>& CallLog() {
  // As a function-local static, the log is built on first use, whatever the static initialization
  // order.
  static std::vector<ZEPGUICall> calls;
  return calls;
}

}  // namespace

std::vector<ZEPGUICall> ZEPGUITakeCalls() {
  std::vector<ZEPGUICall> calls;
  // Swapping with an empty vector returns every entry and empties the log in one step.
  calls.swap(CallLog());
  return calls;
}

void ZEPGUILogCall(const void* object, std::string text, const void* other) {
  CallLog().push_back(ZEPGUICall{object, std::move(text), other});
}

std::string ZEPGUIQuote(const char* text) {
  if (text == nullptr) return "null";
  return std::string("\"") + text + "\"";
}

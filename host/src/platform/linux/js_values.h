// The page's messages arrive as JavaScript values and answers go back as JavaScript values, so
// nothing is turned into JSON text and parsed again on the way (a written file's text is tens of
// megabytes).
#pragma once

#include <jsc/jsc.h>

#include <cstddef>
#include <memory>

#include "json.h"

namespace kivo::platform {

struct JsValueRelease {
  void operator()(JSCValue* value) const { g_object_unref(value); }
};
using OwnedJsValue = std::unique_ptr<JSCValue, JsValueRelease>;

// The value as JSON: objects by their own enumerable properties (undefined ones left out),
// arrays element by element (undefined and holes as null), numbers that are whole and exact as
// integers, anything else a JSON text cannot hold as null. `level` is the nesting level of `value`
// itself; throws JsonTooDeep beyond kMaxJsonDepth, before going deeper.
Json jsonFromJs(JSCValue* value, std::size_t level = 1);

// A new value in `context` (the caller owns the reference).
JSCValue* jsFromJson(JSCContext* context, const Json& value);

}  // namespace kivo::platform

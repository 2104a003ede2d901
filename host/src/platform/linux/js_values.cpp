/*
 * Converts values between JavaScriptCore and the Json type in both directions without going
 * through JSON text. jsonFromJs sorts a JS value by kind and recurses through arrayFromJs and
 * objectFromJs, each adding one to the nesting level, so that jsonFromJs can stop with JsonTooDeep
 * before descending further. jsFromJson walks a Json tree and builds new JS values in the given
 * context. Each child it builds is held in an OwnedJsValue until it is attached to its parent, so
 * only the parent's reference is handed back.
 */
#include "platform/linux/js_values.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace kivo::platform {
namespace {

// Largest integer a JavaScript number holds exactly.
constexpr double kMaxExactInteger = 9007199254740992.0;

// Non-finite values become null. Whole values within ±2^53 become int64 and keep integer form in
// Json. For example, 3.0 becomes 3, while 3.5 and 1e300 stay doubles.
Json numberFromJs(double number) {
  if (!std::isfinite(number)) return nullptr;  // as JSON.stringify writes it
  if (std::trunc(number) == number && std::fabs(number) <= kMaxExactInteger)
    return static_cast<std::int64_t>(number);
  return number;
}

// The text is built from the byte count rather than from a terminator, so characters after an
// embedded NUL are kept. A null data pointer is read as empty text.
std::string stringFromJs(JSCValue* value) {
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data ? data : "", size);
  g_bytes_unref(bytes);
  return text;
}

// Reads the length as a property and fetches each index by number. Holes and undefined elements
// both read as undefined and are stored as null, which keeps positions: [1, , 3] becomes [1, null,
// 3].
Json arrayFromJs(JSCValue* array, std::size_t level) {
  Json result = Json::array();
  OwnedJsValue length(jsc_value_object_get_property(array, "length"));
  auto count = static_cast<guint>(jsc_value_to_double(length.get()));
  for (guint index = 0; index < count; ++index) {
    OwnedJsValue element(jsc_value_object_get_property_at_index(array, index));
    result.push_back(jsc_value_is_undefined(element.get()) ? Json()
                                                           : jsonFromJs(element.get(), level + 1));
  }
  return result;
}

// Only the names that enumerate_properties lists are copied. A property whose value is undefined
// is skipped, as JSON.stringify skips it. A null name list ends the loop at once and is passed to
// g_strfreev as it is.
Json objectFromJs(JSCValue* object, std::size_t level) {
  Json result = Json::object();
  gchar** names = jsc_value_object_enumerate_properties(object);
  for (gchar** name = names; name && *name; ++name) {
    OwnedJsValue property(jsc_value_object_get_property(object, *name));
    if (!jsc_value_is_undefined(property.get()))
      result[*name] = jsonFromJs(property.get(), level + 1);
  }
  g_strfreev(names);
  return result;
}

}  // namespace

// Strings, numbers and booleans are checked first, so they never count against the depth limit.
// Functions, undefined, null and any other non-object become null. The depth check comes before
// any descent, so at level kMaxJsonDepth + 1 even an empty object or array throws.
Json jsonFromJs(JSCValue* value, std::size_t level) {
  if (jsc_value_is_string(value)) return stringFromJs(value);
  if (jsc_value_is_number(value)) return numberFromJs(jsc_value_to_double(value));
  if (jsc_value_is_boolean(value)) return static_cast<bool>(jsc_value_to_boolean(value));
  if (jsc_value_is_function(value) || !jsc_value_is_object(value)) return nullptr;
  if (level > kMaxJsonDepth) throw JsonTooDeep();
  return jsc_value_is_array(value) ? arrayFromJs(value, level) : objectFromJs(value, level);
}

// Integer, unsigned and float kinds all reach JavaScript as a double. Null and any kind not listed
// become JS null.
JSCValue* jsFromJson(JSCContext* context, const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return jsc_value_new_boolean(context, value.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return jsc_value_new_number(context, value.get<double>());
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      // The bytes wrap the string's storage without copying it. That storage lives as long as
      // `value`, and the JS string is made before the wrapper is released.
      GBytes* bytes = g_bytes_new_static(text.data(), text.size());
      JSCValue* result = jsc_value_new_string_from_bytes(context, bytes);
      g_bytes_unref(bytes);
      return result;
    }
    case Json::value_t::array: {
      // The index is counted separately because a Json array is iterated by element, not by
      // position.
      JSCValue* array = jsc_value_new_array(context, G_TYPE_NONE);
      guint index = 0;
      for (const auto& element : value) {
        OwnedJsValue item(jsFromJson(context, element));
        jsc_value_object_set_property_at_index(array, index++, item.get());
      }
      return array;
    }
    case Json::value_t::object: {
      JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
      for (const auto& [name, member] : value.items()) {
        OwnedJsValue item(jsFromJson(context, member));
        jsc_value_object_set_property(object, name.c_str(), item.get());
      }
      return object;
    }
    default:
      return jsc_value_new_null(context);
  }
}

}  // namespace kivo::platform

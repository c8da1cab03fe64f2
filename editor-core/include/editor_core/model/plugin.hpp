// The editor plugin interface. A plugin sees every transaction applied to a state that
// lists it and keeps a value of its own beside the state, recomputed from each
// transaction. Plugins are shared between successive states and used from the thread
// that applies transactions; a plugin that shares data with other threads guards it.
#pragma once

#include <memory>
#include <typeinfo>
#include <utility>

namespace editor_core::model {

class EditorState;
class Transaction;

// A plugin's value, type-erased and immutable: copying shares it. The owner finds it again
// by its concrete type.
class PluginValue {
 public:
  PluginValue() = default;

  template <class T>
  static PluginValue make(T value) {
    PluginValue result;
    result.value_ = std::make_shared<const T>(std::move(value));
    result.type_ = &typeid(T);
    return result;
  }

  bool has_value() const { return value_ != nullptr; }
  // The value when it has type T, else null.
  template <class T>
  const T* get() const {
    return type_ != nullptr && *type_ == typeid(T) ? static_cast<const T*>(value_.get()) : nullptr;
  }

 private:
  std::shared_ptr<const void> value_;
  const std::type_info* type_ = nullptr;
};

class EditorPlugin {
 public:
  virtual ~EditorPlugin() = default;

  // The first value, for the state being created (document, schema, selection and
  // plugin list already set).
  virtual PluginValue init(const EditorState& state) const = 0;
  // The next value. Both state arguments are the state the transaction was made from;
  // the resulting document is the transaction's.
  virtual PluginValue apply(const Transaction& tr, const EditorState& old_state, const EditorState& state,
                            const PluginValue& value) const = 0;
};

using EditorPluginPtr = std::shared_ptr<const EditorPlugin>;

}  // namespace editor_core::model

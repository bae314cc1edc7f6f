#pragma once

#include <QObject>

#include <utility>

// Stores `value` in an observable field and emits the field's change signal on `object`, but only
// when the value differs from the stored one, so that equal writes wake no view. Returns whether
// the field changed.
template <typename Object, typename Field, typename Value>
bool setNotifying(Object* object, Field& field, Value&& value, void (Object::*changed)())
{
    if (field == value)
        return false;
    field = std::forward<Value>(value);
    Q_EMIT(object->*changed)();
    return true;
}

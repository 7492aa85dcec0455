// The binding scope: makes the fields of records known by name
// ("EMP:CODIGO") to the libraries a procedure calls. Scopes nest per thread.
#ifndef PAYROLL_BINDING_H_
#define PAYROLL_BINDING_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "payroll/export.h"
#include "payroll/field.h"
#include "payroll/table.h"

namespace payroll {

// Scope flags. With kBindInherit the names bound in enclosing scopes stay
// visible inside the new scope; with kBindIsolated they are hidden until it
// closes.
inline constexpr uint8_t kBindInherit = 0;
inline constexpr uint8_t kBindIsolated = 1;

struct BoundField {
  const FieldDesc* field;  // type description of the field
  void* address;           // the field inside its record buffer
};

PAYROLL_DATA_API void BindOpen(uint8_t flag);
// Binds every field of the table's current record in the innermost scope.
// Without an open scope it does nothing.
PAYROLL_DATA_API void BindRecord(TableBase& table);
// The field bound under that name (case counts), innermost scope first.
PAYROLL_DATA_API std::optional<BoundField> BindLookup(std::string_view name);
// Closes the innermost scope and forgets its names.
PAYROLL_DATA_API void BindClose();

}  // namespace payroll

#endif  // PAYROLL_BINDING_H_

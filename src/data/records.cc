/*
 * Builds the descriptions of the payroll tables and their keys from one field list per table. Each
 * list is expanded twice, into the index enums that keys name their columns with and into the
 * entries of the table's own description, so both count columns in the same order. Keys and tables
 * point at each other: a key holds its table's address, a table an array of key pointers.
 * Descriptions are built on first use and stay at one address until the process ends, which the
 * lookups at the end rely on.
 */
#include "payroll/records.h"

#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "table_registry.h"

namespace payroll {
namespace {

// Field indexes per table, for the key descriptions: EMP_f::CODIGO, ...
#define PAYROLL_FIELD_INDEX(col, member, kind, w) col,
// The namespace keeps equal column names apart, as CODIGO of CPT and of EMP. Enumerators count
// from 0 in list order, so each is also the column's position in the table's fields.
#define PAYROLL_INDEX_ENUM(prefix, Type, FIELDS) \
  namespace prefix##_f {                         \
  enum : int { FIELDS(PAYROLL_FIELD_INDEX) kFieldCount }; \
  }
PAYROLL_TABLES(PAYROLL_INDEX_ENUM)
#undef PAYROLL_INDEX_ENUM
#undef PAYROLL_FIELD_INDEX

struct RawField {
  const char* column;
  FieldKind kind;
  int width;
  size_t offset;
};

// Owns the strings and arrays behind one TableDesc.
struct TableHolder {
  std::string prefix;
  std::vector<std::string> names;
  std::vector<FieldDesc> fields;
  // Points into prefix and fields, as fields points into names, so a holder must stay where it was
  // built: a copy's desc would still point into the original.
  TableDesc desc{};

  TableHolder(const char* p, const RawField* raw, size_t n, size_t size,
              const KeyDesc* const* keys, int key_count)
      : prefix(p) {
    names.reserve(n);
    for (size_t i = 0; i < n; ++i) names.push_back(prefix + ":" + raw[i].column);
    // Starts only once names is complete: a short string may keep its characters inside itself, so
    // growing the vector later could leave these c_str() pointers dangling. Prefix EMP and column
    // CODIGO give "EMP:CODIGO".
    for (size_t i = 0; i < n; ++i)
      fields.push_back({names[i].c_str(), raw[i].column, raw[i].kind, raw[i].width, raw[i].offset});
    desc = {prefix.c_str(), fields.data(), static_cast<int>(n), size, keys, key_count};
  }
};

// The fallback for a table without keys. Specializations must be declared before the desc()
// definitions that use them.
template <typename Rec>
struct KeysOf {
  static constexpr const KeyDesc* const* keys = nullptr;
  static constexpr int count = 0;
};

}  // namespace

namespace key {
// Initializing a key calls Type::desc(), which builds the table's description there and then. The
// circle closes because the holder only stores the addresses of its keys and reads none of them,
// so a key may still be unfilled at that moment.
#define PAYROLL_KEY(var, name, Type, unique, ...)                                   \
  namespace {                                                                       \
  const int var##_fields[] = {__VA_ARGS__};                                         \
  }                                                                                 \
  const KeyDesc var{name, &Type::desc(), var##_fields,                              \
                    static_cast<int>(std::size(var##_fields)), unique};
PAYROLL_KEY(kCptLlave, "CPT:CPTLLAVE", CptRecord, true, CPT_f::CODIGO)
PAYROLL_KEY(kCvrLlave, "CVR:CVRLLAVE", CvrRecord, true, CVR_f::NOMBRE, CVR_f::AMBITO,
            CVR_f::GRUPO, CVR_f::CONCEPTO)
PAYROLL_KEY(kEmpCodigo, "EMP:EMPLLAVE1", EmpRecord, true, EMP_f::CODIGO)
PAYROLL_KEY(kEmpLlave2, "EMP:EMPLLAVE2", EmpRecord, false, EMP_f::TIPO_NOM, EMP_f::CLASE_NOM,
            EMP_f::CODIGO)
PAYROLL_KEY(kHslLlave, "HSL:HSLLLAVE", HslRecord, false, HSL_f::EMPLEADO, HSL_f::F_VIGENCIA)
PAYROLL_KEY(kTnmLlave, "TNM:TNMLLAVE", TnmRecord, true, TNM_f::TIPO_NOM, TNM_f::CLASE_NOM)
PAYROLL_KEY(kCprLlave, "CPR:CPRLLAVE", CprRecord, true, CPR_f::TIPO_NOM, CPR_f::CLASE_NOM,
            CPR_f::ANO, CPR_f::MES, CPR_f::PERIODO)
PAYROLL_KEY(kNomLlave, "NOM:NOMLLAVE", NomRecord, true, NOM_f::TIPO_NOM, NOM_f::CLASE_NOM)
PAYROLL_KEY(kNvnLlave, "NVN:NVNLLAVE", NvnRecord, false, NVN_f::TIPO_NOM, NVN_f::CLASE_NOM,
            NVN_f::EMPLEADO, NVN_f::ANO, NVN_f::MES, NVN_f::PERIODO)
PAYROLL_KEY(kCadLlave, "CAD:CADLLAVE", CadRecord, false, CAD_f::AGRUPADOR, CAD_f::CONCEPTO)
PAYROLL_KEY(kMlqLlave, "MLQ:MLQLLAVE", MlqRecord, false, MLQ_f::TIPO_NOM, MLQ_f::CLASE_NOM,
            MLQ_f::ANO, MLQ_f::MES, MLQ_f::PERIODO, MLQ_f::EMPLEADO, MLQ_f::CONCEPTO)
PAYROLL_KEY(kTevLlave, "TEV:TEVLLAVE", TevRecord, true, TEV_f::TIPO_NOM, TEV_f::CLASE_NOM,
            TEV_f::ANO, TEV_f::MES, TEV_f::PERIODO, TEV_f::ENVIO)
PAYROLL_KEY(kRunLlave, "RUN:RUNLLAVE", RunRecord, false, RUN_f::TIPO_NOM, RUN_f::CLASE_NOM,
            RUN_f::ANO, RUN_f::MES, RUN_f::PERIODO, RUN_f::ENVIO)
PAYROLL_KEY(kRmsLlave, "RMS:RMSLLAVE", RmsRecord, true, RMS_f::RUN_ID, RMS_f::ORDEN)
#undef PAYROLL_KEY
}  // namespace key

namespace {
#define PAYROLL_KEYS_OF(Type, ...)                                        \
  const KeyDesc* const Type##_keys[] = {__VA_ARGS__};                     \
  template <>                                                             \
  struct KeysOf<Type> {                                                   \
    static constexpr const KeyDesc* const* keys = Type##_keys;            \
    static constexpr int count = static_cast<int>(std::size(Type##_keys)); \
  };
// A key defined above is reached from its table only when it is listed here. EmpRecord lists two,
// so its count is 2 and kEmpCodigo comes first.
PAYROLL_KEYS_OF(CptRecord, &key::kCptLlave)
PAYROLL_KEYS_OF(CvrRecord, &key::kCvrLlave)
PAYROLL_KEYS_OF(EmpRecord, &key::kEmpCodigo, &key::kEmpLlave2)
PAYROLL_KEYS_OF(HslRecord, &key::kHslLlave)
PAYROLL_KEYS_OF(TnmRecord, &key::kTnmLlave)
PAYROLL_KEYS_OF(CprRecord, &key::kCprLlave)
PAYROLL_KEYS_OF(NomRecord, &key::kNomLlave)
PAYROLL_KEYS_OF(NvnRecord, &key::kNvnLlave)
PAYROLL_KEYS_OF(CadRecord, &key::kCadLlave)
PAYROLL_KEYS_OF(MlqRecord, &key::kMlqLlave)
PAYROLL_KEYS_OF(TevRecord, &key::kTevLlave)
PAYROLL_KEYS_OF(RunRecord, &key::kRunLlave)
PAYROLL_KEYS_OF(RmsRecord, &key::kRmsLlave)
#undef PAYROLL_KEYS_OF
}  // namespace

// PAYROLL_FIELD_ENTRY pastes a field's kind onto this prefix, so TEXT becomes FieldKind::kText. A
// new kind in the field lists needs its own line here to compile.
#define PAYROLL_KIND_ENUM_TEXT FieldKind::kText
#define PAYROLL_KIND_ENUM_REAL FieldKind::kReal
#define PAYROLL_KIND_ENUM_LONG FieldKind::kLong
#define PAYROLL_KIND_ENUM_DATE FieldKind::kDate
#define PAYROLL_KIND_ENUM_TIME FieldKind::kTime
#define PAYROLL_KIND_ENUM_DECIMAL FieldKind::kDecimal

// offsetof needs the record type, which the field list does not pass on; each desc() supplies it
// as the alias Rec.
#define PAYROLL_FIELD_ENTRY(col, member, kind, w) \
  {#col, PAYROLL_KIND_ENUM_##kind, w, offsetof(Rec, member)},
// The static locals are built once, on the first call, even when threads race for it.
#define PAYROLL_DEFINE_DESC(prefix, Type, FIELDS)                                     \
  const TableDesc& Type::desc() {                                                     \
    using Rec = Type;                                                                 \
    static const RawField raw[] = {FIELDS(PAYROLL_FIELD_ENTRY)};                      \
    static const TableHolder holder(#prefix, raw, std::size(raw), sizeof(Type),       \
                                    KeysOf<Type>::keys, KeysOf<Type>::count);         \
    return holder.desc;                                                               \
  }
PAYROLL_TABLES(PAYROLL_DEFINE_DESC)
#undef PAYROLL_DEFINE_DESC
#undef PAYROLL_FIELD_ENTRY

const TableDesc* const* AllTables(int* count) {
#define PAYROLL_DESC_PTR(prefix, Type, FIELDS) &Type::desc(),
  static const TableDesc* const all[] = {PAYROLL_TABLES(PAYROLL_DESC_PTR)};
#undef PAYROLL_DESC_PTR
  *count = static_cast<int>(std::size(all));
  return all;
}

// Compares addresses, not contents, so a copied TableDesc is not recognized.
bool IsRunLogTable(const TableDesc& t) { return &t == &RunRecord::desc() || &t == &RmsRecord::desc(); }

// The match is exact and case-sensitive, on the bare prefix: "EMP" is found, "EMP:CODIGO" gives
// nullptr. prefix must not be null.
const TableDesc* FindTableDesc(const char* prefix) {
  int n = 0;
  const TableDesc* const* all = AllTables(&n);
  for (int i = 0; i < n; ++i)
    if (std::strcmp(all[i]->prefix, prefix) == 0) return all[i];
  return nullptr;
}

}  // namespace payroll

// Visibility macros. Every shared library of the project is built with
// -fvisibility=hidden; only what carries one of these macros is exported.
#ifndef PAYROLL_EXPORT_H_
#define PAYROLL_EXPORT_H_

#define PAYROLL_EXPORT __attribute__((visibility("default")))

#if defined(PAYROLL_DATA_BUILD)
#define PAYROLL_DATA_API PAYROLL_EXPORT
#else
#define PAYROLL_DATA_API
#endif

#if defined(PAYROLL_CALC_BUILD)
#define PAYROLL_CALC_API PAYROLL_EXPORT
#else
#define PAYROLL_CALC_API
#endif

#endif  // PAYROLL_EXPORT_H_

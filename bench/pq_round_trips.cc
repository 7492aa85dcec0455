// Counts the round trips a program makes to a PostgreSQL server, for the
// benchmark script: loaded with LD_PRELOAD in front of libpq, it passes
// every call on to libpq and, at exit, writes the count to the file named
// by PAYROLL_PQ_ROUND_TRIPS (nothing when that is unset).
//
// Counted as one round trip each: a synchronous call (PQexec, PQexecParams,
// PQexecPrepared, PQprepare, PQdescribePrepared, PQdescribePortal), a
// pipeline's sync or flush request, a query sent outside pipeline mode, and
// the end of a COPY. Rows of a COPY and the queries queued in a pipeline are
// not: they travel with the round trip that ends them. libpq's synchronous
// calls send their query through the exported sending calls (PQexec calls
// PQsendQuery, PQprepare PQsendPrepare, ...), which this library also
// stands in for: a send made inside a synchronous call is that call's own
// round trip, not counted again.
#include <dlfcn.h>
#include <libpq-fe.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<long long> round_trips{0};

template <typename F>
F Real(const char* name) {
  void* f = dlsym(RTLD_NEXT, name);
  if (f == nullptr) {
    std::fprintf(stderr, "pq_round_trips: libpq has no %s\n", name);
    std::abort();
  }
  return reinterpret_cast<F>(f);
}

void Count() { round_trips.fetch_add(1, std::memory_order_relaxed); }

// True while this thread is inside a synchronous call, counted once.
thread_local bool in_synchronous_call = false;

// Counts one synchronous call and marks the sends it makes as its own.
class Synchronous {
 public:
  Synchronous() : outer_(!in_synchronous_call) {
    if (outer_) Count();
    in_synchronous_call = true;
  }
  ~Synchronous() {
    if (outer_) in_synchronous_call = false;
  }
  Synchronous(const Synchronous&) = delete;
  Synchronous& operator=(const Synchronous&) = delete;

 private:
  bool outer_;
};

void CountUnlessPipelined(PGconn* c) {
  if (!in_synchronous_call && PQpipelineStatus(c) == PQ_PIPELINE_OFF) Count();
}

__attribute__((destructor)) void Report() {
  const char* out = std::getenv("PAYROLL_PQ_ROUND_TRIPS");
  if (out == nullptr || *out == '\0') return;
  if (FILE* f = std::fopen(out, "w")) {
    std::fprintf(f, "%lld\n", round_trips.load());
    std::fclose(f);
  }
}

}  // namespace

extern "C" {

PGresult* PQexec(PGconn* c, const char* q) {
  static auto real = Real<PGresult* (*)(PGconn*, const char*)>("PQexec");
  const Synchronous call;
  return real(c, q);
}

PGresult* PQexecParams(PGconn* c, const char* q, int n, const Oid* types, const char* const* values,
                       const int* lengths, const int* formats, int result_format) {
  static auto real = Real<decltype(&PQexecParams)>("PQexecParams");
  const Synchronous call;
  return real(c, q, n, types, values, lengths, formats, result_format);
}

PGresult* PQexecPrepared(PGconn* c, const char* name, int n, const char* const* values,
                         const int* lengths, const int* formats, int result_format) {
  static auto real = Real<decltype(&PQexecPrepared)>("PQexecPrepared");
  const Synchronous call;
  return real(c, name, n, values, lengths, formats, result_format);
}

PGresult* PQprepare(PGconn* c, const char* name, const char* q, int n, const Oid* types) {
  static auto real = Real<decltype(&PQprepare)>("PQprepare");
  const Synchronous call;
  return real(c, name, q, n, types);
}

PGresult* PQdescribePrepared(PGconn* c, const char* name) {
  static auto real = Real<decltype(&PQdescribePrepared)>("PQdescribePrepared");
  const Synchronous call;
  return real(c, name);
}

PGresult* PQdescribePortal(PGconn* c, const char* name) {
  static auto real = Real<decltype(&PQdescribePortal)>("PQdescribePortal");
  const Synchronous call;
  return real(c, name);
}

int PQpipelineSync(PGconn* c) {
  static auto real = Real<decltype(&PQpipelineSync)>("PQpipelineSync");
  Count();
  return real(c);
}

int PQsendFlushRequest(PGconn* c) {
  static auto real = Real<decltype(&PQsendFlushRequest)>("PQsendFlushRequest");
  Count();
  return real(c);
}

int PQsendQuery(PGconn* c, const char* q) {
  static auto real = Real<decltype(&PQsendQuery)>("PQsendQuery");
  CountUnlessPipelined(c);
  return real(c, q);
}

int PQsendQueryParams(PGconn* c, const char* q, int n, const Oid* types, const char* const* values,
                      const int* lengths, const int* formats, int result_format) {
  static auto real = Real<decltype(&PQsendQueryParams)>("PQsendQueryParams");
  CountUnlessPipelined(c);
  return real(c, q, n, types, values, lengths, formats, result_format);
}

int PQsendQueryPrepared(PGconn* c, const char* name, int n, const char* const* values,
                        const int* lengths, const int* formats, int result_format) {
  static auto real = Real<decltype(&PQsendQueryPrepared)>("PQsendQueryPrepared");
  CountUnlessPipelined(c);
  return real(c, name, n, values, lengths, formats, result_format);
}

int PQsendPrepare(PGconn* c, const char* name, const char* q, int n, const Oid* types) {
  static auto real = Real<decltype(&PQsendPrepare)>("PQsendPrepare");
  CountUnlessPipelined(c);
  return real(c, name, q, n, types);
}

int PQputCopyEnd(PGconn* c, const char* message) {
  static auto real = Real<decltype(&PQputCopyEnd)>("PQputCopyEnd");
  Count();
  return real(c, message);
}

}  // extern "C"

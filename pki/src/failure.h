// Failures inside zpki1: thrown as Failure (a VCERT_E_ code and a detail text), turned into
// the code at the C boundary by Guard, which also keeps the detail for VCERT_GetErrorText on
// the same thread. Thread-safe.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace zpki {

class Failure : public std::exception {
 public:
  Failure(uint32_t code, std::string detail) : code_(code), detail_(std::move(detail)) {}
  uint32_t Code() const noexcept { return code_; }
  const std::string& Detail() const noexcept { return detail_; }
  const char* what() const noexcept override { return detail_.c_str(); }

 private:
  uint32_t code_;
  std::string detail_;
};

[[noreturn]] void Fail(uint32_t code, std::string detail = {});

// Fails with the code, the detail and the reasons waiting in OpenSSL's error queue (which is
// emptied).
[[noreturn]] void FailOpenSsl(uint32_t code, const std::string& detail);

// Empties OpenSSL's error queue of this thread and gives its reasons as one line.
std::string TakeOpenSslErrors();

// Remembers the detail of the last failure of this thread; Guard calls it.
void RememberFailure(uint32_t code, const std::string& detail);

// Windows-1251 text of a code for VCERT_GetErrorText: the fixed text, and the detail of this
// thread's last failure when it had the same code.
std::string ErrorText(uint32_t code);

// Runs body and maps every exception to a code: Failure to its code, std::bad_alloc to
// VCERT_E_NO_MEMORY, anything else to VCERT_E_INTERNAL. No exception leaves it.
template <typename Body>
uint32_t Guard(Body&& body) noexcept {
  try {
    body();
    return 0;
  } catch (const Failure& failure) {
    RememberFailure(failure.Code(), failure.Detail());
    return failure.Code();
  } catch (const std::bad_alloc&) {
    RememberFailure(0xE0700003u, {});
    return 0xE0700003u;
  } catch (const std::exception& e) {
    RememberFailure(0xE07000FFu, e.what());
    return 0xE07000FFu;
  } catch (...) {
    RememberFailure(0xE07000FFu, {});
    return 0xE07000FFu;
  }
}

}  // namespace zpki

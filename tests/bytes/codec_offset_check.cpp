// Compiled, not run: the constant-offset stores over a fixed-extent record. The plain build
// must compile; each of the others must be refused by the compiler with its reason.
#include <array>
#include <cstdint>
#include <span>

#include "bytes/codec.h"

int main() {
  std::array<std::uint8_t, 8> storage{};
  const std::span<std::uint8_t, 8> record{storage};
#if defined(FIELD_PAST_THE_END)
  zarn::putInt32<5>(record, 1);
#elif defined(TEXT_PAST_THE_END)
  zarn::putText<4, 5>(record, "ABCDE");
#elif defined(NEGATIVE_OFFSET)
  zarn::putInt16<-1>(record, 1);
#elif defined(RECORD_OF_UNKNOWN_LENGTH)
  zarn::putFloat64<0>(std::span<std::uint8_t>{storage}, 1.0);
#else
  zarn::putInt32<4>(record, 1);
  zarn::putText<0, 4>(record, "AB");
  zarn::putInt64<0>(record, 1);
#endif
  return storage[0];
}

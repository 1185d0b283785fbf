/* Compiled as C: the public header must stay plain C. */
#include "zpki1.h"

int zpki1_header_is_c(void) {
  VCERT_Buffer buffer = {0, 0};
  VCERT_CertRecord record;
  return (int)(sizeof record.bytes + buffer.size) == VCERT_CERT_RECORD_SIZE;
}

/* Compiled as C: the public header must stay plain C. */
#include "grxlink.h"

int grx_header_is_c(void);

int grx_header_is_c(void) {
  const char* (*error_msg)(int32_t) = GRXErrorMsg;
  return error_msg != 0 && GRX_MESSAGE_BUFFER_SIZE == 256;
}

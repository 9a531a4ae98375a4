#include "platform/win32/win32_serial_dcb.h"

namespace corva::platform::win32 {

namespace {
// Receive-queue thresholds of the RTS handshake, for the 4096-byte driver queue: RTS drops when
// less than XoffLim bytes are free and rises again when no more than XonLim are queued.
constexpr WORD kXonLimit = 2048;
constexpr WORD kXoffLimit = 512;
}  // namespace

DCB BuildPortDcb(const PortSettings& settings, const DCB& asRead) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = static_cast<DWORD>(settings.baud);
  dcb.ByteSize = settings.byteSize;
  if (settings.parity == "NONE") {
    dcb.Parity = NOPARITY;
    dcb.fParity = FALSE;
  } else if (settings.parity == "EVEN") {
    dcb.Parity = EVENPARITY;
    dcb.fParity = TRUE;
  } else if (settings.parity == "ODD") {
    dcb.Parity = ODDPARITY;
    dcb.fParity = TRUE;
  } else {
    dcb.Parity = asRead.Parity;
    dcb.fParity = asRead.fParity;
  }
  if (settings.stopBits == 1) {
    dcb.StopBits = ONESTOPBIT;
  } else if (settings.stopBits == 2) {
    dcb.StopBits = TWOSTOPBITS;
  } else {
    dcb.StopBits = asRead.StopBits;
  }
  dcb.fBinary = TRUE;
  // Hardware handshake: CTS holds our output, RTS holds the dock's; DTR on for as long as the
  // port is open, DSR neither holds output nor gates input.
  dcb.fOutxCtsFlow = TRUE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  dcb.fDsrSensitivity = FALSE;
  // No software flow control: every byte value is data.
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  dcb.XonLim = kXonLimit;
  dcb.XoffLim = kXoffLimit;
  // Nothing replaced, dropped or signalled on the way in; a line error fails nothing.
  dcb.fErrorChar = FALSE;
  dcb.ErrorChar = 0;
  dcb.fNull = FALSE;
  dcb.EofChar = 0;
  dcb.EvtChar = 0;
  dcb.fAbortOnError = FALSE;
  return dcb;
}

}  // namespace corva::platform::win32

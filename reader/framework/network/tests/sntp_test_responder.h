// A loopback SNTP responder for tests: its clock runs 2.5 s ahead of the
// local one, and each reply can be spoilt on purpose.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>

namespace sntp_test {

// NTP counts seconds from 1900, 2208988800 before the Unix epoch, in the upper 32 bits and
// fractions of 1/2^32 second in the lower ones. For 2500 ms the seconds are 2208988802 and the
// fraction is 2147483648, one half.
inline quint64 ToNtp(double unixMs) {
  const double seconds = unixMs / 1000.0 + 2208988800.0;
  const auto whole = static_cast<quint64>(seconds);
  const auto fraction = static_cast<quint64>((seconds - static_cast<double>(whole)) * 4294967296.0);
  return (whole << 32) | fraction;
}

// Network byte order: the lowest byte goes to offset + 7 and the loop walks backwards. The packet
// must already hold offset + 8 bytes.
inline void Put(QByteArray& packet, int offset, quint64 value) {
  for (int i = 7; i >= 0; --i, value >>= 8) packet[offset + i] = static_cast<char>(value & 0xFF);
}

// A loopback SNTP responder whose clock runs 2.5 s ahead; each reply can be
// spoilt on purpose.
class SntpResponder : public QObject {
 public:
  enum class Fault { none, originate, mode, stratum, leap, silent };

  explicit SntpResponder(Fault fault = Fault::none) : fault(fault) {
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    connect(&socket, &QUdpSocket::readyRead, this, [this] { Answer(); });
  }
  quint16 Port() const { return socket.localPort(); }
  int requests = 0;

 private:
  void Answer() {
    // Reads until the queue is empty, because one readyRead can stand for several datagrams.
    while (socket.hasPendingDatagrams()) {
      QByteArray request(static_cast<int>(socket.pendingDatagramSize()), '\0');
      QHostAddress from;
      quint16 port = 0;
      socket.readDatagram(request.data(), request.size(), &from, &port);
      ++requests;
      if (fault == Fault::silent || request.size() < 48) continue;
      QByteArray reply(48, '\0');
      int leap = fault == Fault::leap ? 3 : 0;
      int mode = fault == Fault::mode ? 3 : 4;
      // Leap, version 4 and mode share one byte: a good reply gives 0x24, and the leap fault gives
      // 0xE4.
      reply[0] = static_cast<char>((leap << 6) | (4 << 3) | mode);
      reply[1] = static_cast<char>(fault == Fault::stratum ? 0 : 2);
      // A client matches a reply by finding its own transmit time, bytes 40 to 47, returned at 24.
      // The XOR below is sure to change the last byte.
      QByteArray originate = request.mid(40, 8);
      if (fault == Fault::originate) originate[7] = static_cast<char>(originate[7] ^ 0x55);
      reply.replace(24, 8, originate);
      const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) + 2500.0;
      Put(reply, 32, ToNtp(now));
      Put(reply, 40, ToNtp(now));
      socket.writeDatagram(reply, from, port);
    }
  }
  Fault fault;
  QUdpSocket socket;
};

}  // namespace sntp_test

using sntp_test::SntpResponder;

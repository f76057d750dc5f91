// A page of the loopback server for the browser programs under test: once
// loaded it opens the web channel and runs `onChannel` with `ch` the open
// channel; shown without the channel, it titles itself `noChannel`.
#pragma once

#include <QByteArray>

#include "reader/framework/network/tests/test_http_server.h"

// A file the server offers for download under `fileName`.
inline TestRoute Attachment(const QByteArray& fileName, const QByteArray& body) {
  TestRoute file;
  file.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
  file.headers.append(qMakePair(QByteArray("Content-Disposition"), "attachment; filename=\"" + fileName + "\""));
  file.body = body;
  return file;
}

// A plain HTML page.
inline TestRoute HtmlPage(const QByteArray& html) {
  TestRoute page;
  page.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
  page.body = html;
  return page;
}

inline TestRoute WebChannelPage(const QByteArray& onChannel, const QByteArray& body,
                                const QByteArray& noChannel = "no-app") {
  TestRoute page;
  page.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
  page.body = "<html><head><title>loading</title><script src=\"qrc:///qtwebchannel/qwebchannel.js\"></script><script>"
              "window.addEventListener('load', function() {"
              " if (typeof qt === 'undefined' || !qt.webChannelTransport) { document.title = '" +
              noChannel + "'; return; }"
              " new QWebChannel(qt.webChannelTransport, function(ch) {" +
              onChannel + " }); });</script></head><body>" + body + "</body></html>";
  return page;
}

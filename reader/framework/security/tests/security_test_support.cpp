/*
 * Gives the security tests a complete small world on the local machine: certificate authorities,
 * CRL and OCSP servers, and a software token. The fixture builds the certificates once per suite
 * with the openssl tool, after it has fixed the ports, because the addresses of the servers are
 * written into the certificates. Tests then change the CRL server's handler or the host settings,
 * and TearDown puts the default handler back. The HTTP server answers each connection on its own
 * thread, so its request log, handler and list of sockets share one mutex. The token fixture adds
 * a SoftHSM token to this and drives it through command line tools.
 */
#include "security_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <chrono>
#include <cstring>

#include "reader/framework/security/rf_pkcs11.h"

namespace sec_test {

// Returns true only for a normal exit with code 0. A program gets 10 seconds to start and 30 to
// finish. On a bad exit code out is still filled in, but on a timeout it is left alone.
bool run(const QString& program, const QStringList& args, const QString& dir, QByteArray* out,
         const QByteArray& input) {
  QProcess process;
  if (!dir.isEmpty()) process.setWorkingDirectory(dir);
  // Error text is merged in so that it appears in the failure message; a caller reading out gets
  // it as well.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, args);
  if (!process.waitForStarted(10000)) return false;
  if (!input.isEmpty()) process.write(input);
  // A program that reads its standard input would otherwise wait for more until the timeout.
  process.closeWriteChannel();
  if (!process.waitForFinished(30000)) {
    process.kill();
    // Collects the killed process, so the QProcess is not destroyed while it still runs.
    process.waitForFinished(5000);
    return false;
  }
  QByteArray output = process.readAll();
  if (out) *out = output;
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    fprintf(stderr, "%s failed: %s\n", qPrintable(program), output.constData());
    return false;
  }
  return true;
}

bool have_tool(const char* name) { return vl_test::tool_installed(name); }

// A file that cannot be opened and an empty file both give an empty array.
QByteArray read_file(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The folder must exist already, as QFile does not create it. A short write counts as failure.
bool write_file(const QString& path, const QByteArray& data) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Returns an object that the caller must free, or null if the file is missing or does not parse.
// The BIO reads pem in place, so pem has to live until the reader is done.
template <class T>
T* read_pem(const QString& path, T* (*reader)(BIO*, T**, pem_password_cb*, void*)) {
  const QByteArray pem = read_file(path);
  BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
  T* object = bio ? reader(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  return object;
}

X509* load_cert(const QString& path) { return read_pem<X509>(path, PEM_read_bio_X509); }
EVP_PKEY* load_key(const QString& path) { return read_pem<EVP_PKEY>(path, PEM_read_bio_PrivateKey); }

// Finds a header whatever its letter case and drops the blanks before its value. The search starts
// at the first line break, which skips the request line. A missing header and an empty one both
// give an empty string.
std::string http_request::header(const std::string& name) const {
  size_t at = 0;
  while ((at = head.find("\r\n", at)) != std::string::npos) {
    at += 2;
    size_t end = head.find("\r\n", at);
    std::string line = head.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // The character after the name must be a colon, so asking for "Host" does not match a line
    // such as "Hostname: x". The size test comes first and keeps that index inside the line.
    if (line.size() > name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 &&
        line[name.size()] == ':') {
      std::string value = line.substr(name.size() + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      return value;
    }
  }
  return std::string();
}

// Connection: close tells the client the truth, since serve handles a single request per
// connection.
http_reply http_server::ok(const std::string& body, const std::string& type) {
  http_reply reply;
  reply.bytes = "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body;
  return reply;
}

http_reply http_server::status(int code) {
  http_reply reply;
  reply.bytes = "HTTP/1.1 " + std::to_string(code) + " Status\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  return reply;
}

// A non-empty certificate path turns TLS on. Port 0 lets the system choose a port, which is read
// back after the bind.
http_server::http_server(handler on_request, const QString& tls_cert, const QString& tls_key, int port)
    : handler_(std::move(on_request)) {
  if (!tls_cert.isEmpty()) {
    tls_ = true;
    ssl_ctx_ = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_file(ssl_ctx_, tls_cert.toLocal8Bit().constData(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ssl_ctx_, tls_key.toLocal8Bit().constData(), SSL_FILETYPE_PEM) != 1)
      ADD_FAILURE() << "TLS server certificate";
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Bound to loopback only, so nothing outside this machine can connect.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  int yes = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 16) != 0) {
    ADD_FAILURE() << "listen";
    // No thread has been started at this point, which is why the destructor asks joinable first.
    return;
  }
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, because the thread uses the socket, the handler and the TLS context at once.
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The order matters. The acceptor is joined first so that no further worker can appear, then the
// open connections are shut down to wake workers blocked in a read, and then the workers are
// joined. The TLS context goes last because the workers use it.
http_server::~http_server() {
  stopping_ = true;
  if (listen_fd_ >= 0) ::shutdown(listen_fd_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only shut down here, not closed, as each worker closes its own socket. The lock is released
    // before the joins because a worker needs it to finish.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (std::thread& worker : workers_) worker.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (ssl_ctx_) SSL_CTX_free(ssl_ctx_);
}

std::string http_server::url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

// Returns a copy, as workers may add to the list at any moment.
std::vector<http_request> http_server::requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void http_server::clear_requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

// Counts for requests that have not yet fetched their handler. One that is already being answered
// keeps the old one.
void http_server::set_handler(handler on_request) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(on_request);
}

void http_server::accept_loop() {
  while (!stopping_) {
    // The wait ends after 100 ms at the latest, so the stop flag is noticed even if no client ever
    // connects.
    pollfd entry{listen_fd_, POLLIN, 0};
    if (::poll(&entry, 1, 100) <= 0) continue;
    int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    // The socket is listed before its worker starts, so the destructor can wake every worker.
    // Finished threads stay in workers_ until the destructor joins them.
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

// Reads one request, logs it, sends one reply and closes. Plain and TLS connections share this
// path through the two lambdas below.
void http_server::serve(int fd) {
  SSL* ssl = nullptr;
  if (tls_) {
    ssl = SSL_new(ssl_ctx_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      ERR_clear_error();
      return;
    }
  }
  auto receive = [&](char* buffer, int size) -> int {
    return ssl ? SSL_read(ssl, buffer, size) : static_cast<int>(::recv(fd, buffer, static_cast<size_t>(size), 0));
  };
  auto send_all = [&](const std::string& bytes) -> bool {
    size_t at = 0;
    // One call may send only part of the bytes, so the loop goes on from where it stopped.
    // MSG_NOSIGNAL turns a write to a departed client into an error; otherwise SIGPIPE would end
    // the whole test program.
    while (at < bytes.size()) {
      int sent = ssl ? SSL_write(ssl, bytes.data() + at, static_cast<int>(bytes.size() - at))
                     : static_cast<int>(::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL));
      if (sent <= 0) return false;
      at += static_cast<size_t>(sent);
    }
    return true;
  };

  http_request request;
  char buffer[4096];
  size_t head_end = std::string::npos;
  // The head may arrive in several pieces, even split inside the blank line, so all bytes so far
  // are searched each time.
  while ((head_end = request.raw.find("\r\n\r\n")) == std::string::npos) {
    int got = receive(buffer, sizeof buffer);
    // If the client leaves early, head_end stays npos. The request is still logged below, but with
    // raw filled in only.
    if (got <= 0) break;
    request.raw.append(buffer, static_cast<size_t>(got));
  }
  if (head_end != std::string::npos) {
    request.head = request.raw.substr(0, head_end);
    size_t length = 0;
    std::string value = request.header("Content-Length");
    if (!value.empty()) length = std::stoul(value);
    // The 4 is the blank line itself. A head of 100 bytes with a Content-Length of 20 is complete
    // at 124 bytes.
    while (request.raw.size() < head_end + 4 + length) {
      int got = receive(buffer, sizeof buffer);
      if (got <= 0) break;
      request.raw.append(buffer, static_cast<size_t>(got));
    }
    request.body = request.raw.substr(head_end + 4);
    size_t space = request.head.find(' ');
    request.method = request.head.substr(0, space);
    // For "GET /inter.crl HTTP/1.1" the blanks are at 3 and 14, so 14 - 3 - 1 = 10 characters are
    // taken from position 4: "/inter.crl".
    request.path = request.head.substr(space + 1, request.head.find(' ', space + 1) - space - 1);
  }
  handler on_request;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Logged before the reply goes out, so a test that has its answer will find the request in the
    // list.
    requests_.push_back(request);
    on_request = handler_;
  }
  // Called on the copy and outside the lock, so a slow handler holds up neither other connections
  // nor a call to requests().
  http_reply reply = on_request ? on_request(request) : status(404);
  if (reply.endless_head) {
    send_all("HTTP/1.1 200 OK\r\n");
    // Header lines follow one another without the closing blank line, so the head never ends. Only
    // the client's departure or the stop flag breaks the loop.
    std::string line = "X-Filler: " + std::string(100, 'a') + "\r\n";
    while (!stopping_ && send_all(line)) {
    }
  } else if (!reply.silent) {
    send_all(reply.bytes);
  }
  if (reply.keep_open || reply.silent) {
    // Hold the connection until the client goes or the server stops.
    while (!stopping_ && receive(buffer, sizeof buffer) > 0) {
    }
  }
  if (ssl) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  // OpenSSL keeps its error queue per thread, so this worker clears what it has left there.
  ERR_clear_error();
  // Closing and unlisting happen under one lock. Between the two steps the system could give the
  // same number to a new connection, and the wrong socket would be shut down or dropped from the
  // list.
  std::lock_guard<std::mutex> lock(mutex_);
  ::close(fd);
  std::erase(open_fds_, fd);
}

// Binds port 0, reads which port the system chose and lets it go again. Nothing is reserved, so
// the port is known to be free only at that moment.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

namespace {

// The words between @ signs are filled in by build. Each ext_ section decides where a certificate
// sends the client for its revocation state: a CRL, an OCSP responder, both, none, or an address
// that cannot answer.
const char* const kCaConfig = R"(
[ ca ]
default_ca = inter_ca
@CA_SECTIONS@[ any ]
commonName = supplied
countryName = optional
organizationName = optional
emailAddress = optional
[ ext_inter ]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
crlDistributionPoints = URI:http://127.0.0.1:@CRL@/root.crl
[ ext_both ]
basicConstraints = CA:FALSE
keyUsage = digitalSignature,nonRepudiation
crlDistributionPoints = URI:http://127.0.0.1:@CRL@/inter.crl
authorityInfoAccess = OCSP;URI:http://127.0.0.1:@OCSP@/
[ ext_crl ]
basicConstraints = CA:FALSE
keyUsage = digitalSignature,nonRepudiation
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
crlDistributionPoints = URI:http://127.0.0.1:@CRL@/inter.crl
[ ext_ocsp ]
basicConstraints = CA:FALSE
keyUsage = digitalSignature,nonRepudiation
authorityInfoAccess = OCSP;URI:http://127.0.0.1:@OCSP@/
[ ext_ocsp_named ]
basicConstraints = CA:FALSE
authorityInfoAccess = OCSP;URI:http://ocsp.invalid:@OCSP2@/
[ ext_none ]
basicConstraints = CA:FALSE
keyUsage = digitalSignature
[ ext_https_crl ]
basicConstraints = CA:FALSE
crlDistributionPoints = URI:https://127.0.0.1:@CRL@/inter.crl
[ ext_dead ]
basicConstraints = CA:FALSE
crlDistributionPoints = URI:http://127.0.0.1:@DEAD@/dead.crl
[ ext_responder ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = OCSPSigning
[ ext_tsa ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = critical,timeStamping
[ ext_plain ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
[ ext_tls ]
basicConstraints = CA:FALSE
subjectAltName = IP:127.0.0.1
extendedKeyUsage = serverAuth
[ ext_seal ]
basicConstraints = CA:FALSE
2.16.840.1.411325.1.2 = DER:@SEAL@
)";

// One "openssl ca" section per CA ("root", "inter"), files named after it.
QByteArray ca_section(const char* name) {
  // All paths are relative, so each openssl ca call has to run with the PKI folder as its working
  // directory. CRLs are valid for 7 days from the moment they are made.
  return QByteArray("[ ") + name + "_ca ]\ndir = .\ndatabase = ./" + name + "_index.txt\nnew_certs_dir = ./newcerts\n" +
         "certificate = ./" + name + ".pem\nprivate_key = ./" + name + ".key\nserial = ./" + name + "_serial\n" +
         "crlnumber = ./" + name + "_crlnumber\ndefault_md = sha256\ndefault_days = 365\ndefault_crl_days = 7\n" +
         "policy = any\nunique_subject = no\n";
}

// Relies on tsa.pem, tsa.key and tsa_serial, which kScript creates in the same folder.
const char* const kTsaConfig = R"(
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
dir = .
serial = ./tsa_serial
crypto_device = builtin
signer_cert = ./tsa.pem
signer_key = ./tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha1
accuracy = secs:1
ordering = yes
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
)";

// With set -e the first failing command ends the script, and run then reports the failure. The
// root has to exist before the intermediate, and the intermediate before the certificates it
// signs. The two certificates that are revoked later have a start date far in the past. Otherwise
// a signing time one minute before the revocation would fall before their validity, and the tests
// could not tell the two reasons apart.
const char* const kScript = R"(set -e
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null; }
mkdir -p newcerts
: > root_index.txt; : > inter_index.txt
echo 1000 > root_serial; echo 2000 > inter_serial; echo 01 > root_crlnumber; echo 01 > inter_crlnumber
echo 01 > tsa_serial
key root
openssl req -x509 -new -key root.key -out root.pem -days 3650 -subj "/C=DE/O=Test PKI/CN=Test Root" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
key inter
openssl req -new -key inter.key -subj "/CN=Test Intermediate" -out inter.csr
openssl ca -config ca.cnf -name root_ca -batch -notext -extensions ext_inter -days 3000 -in inter.csr -out inter.pem 2>/dev/null
# sign NAME EXT [CA] [ca args...]
sign() {
  n=$1; e=$2; ca=$3; shift 3
  key "$n"
  openssl req -new -key "$n.key" -subj "/CN=$n" -out "$n.csr"
  openssl ca -config ca.cnf -name "$ca" -batch -notext -extensions "$e" -in "$n.csr" -out "$n.pem" "$@" 2>/dev/null
}
sign valid ext_crl inter_ca
sign both ext_both inter_ca
sign crl_revoked ext_crl inter_ca -startdate 20200101000000Z -enddate 20991231000000Z
sign ocsp_good ext_ocsp inter_ca
sign ocsp_revoked ext_ocsp inter_ca -startdate 20200101000000Z -enddate 20991231000000Z
sign ocsp_named ext_ocsp_named inter_ca
sign nosource ext_none inter_ca
sign dead ext_dead inter_ca
sign https_crl ext_https_crl inter_ca
sign expired ext_crl inter_ca -startdate 20000101000000Z -enddate 20010101000000Z
sign notyet ext_crl inter_ca -startdate 20990101000000Z -enddate 20991231000000Z
sign responder ext_responder inter_ca
sign tsa ext_tsa root_ca
sign plain ext_plain root_ca
sign tls ext_tls root_ca
sign seal ext_seal root_ca -extfile seal.cnf
key selfsigned
openssl req -x509 -new -key selfsigned.key -out selfsigned.pem -days 30 -subj "/CN=selfsigned"
key stranger_ca
openssl req -x509 -new -key stranger_ca.key -out stranger_ca.pem -days 30 -subj "/CN=Stranger CA" \
  -addext "basicConstraints=critical,CA:TRUE"
key stranger
openssl req -new -key stranger.key -subj "/CN=stranger" -out stranger.csr
openssl x509 -req -in stranger.csr -CA stranger_ca.pem -CAkey stranger_ca.key -CAcreateserial -days 30 -out stranger.pem 2>/dev/null
)";

}  // namespace

// Writes the configuration and the script, then makes keys, certificates and CRLs. The ports must
// be final by now, since they end up inside signed certificates.
bool test_pki::build(const QString& dir, int crl_port, int ocsp_port, int named_ocsp_port,
                     const QByteArray& seal_png) {
  dir_ = dir;
  // Without a picture the extension gets just these four bytes, so the certificate can still be
  // made.
  QByteArray png = seal_png.isEmpty() ? QByteArray("\x89PNG", 4) : seal_png;
  QByteArray config(kCaConfig);
  config.replace("@CA_SECTIONS@", ca_section("root") + ca_section("inter"));
  config.replace("@CRL@", QByteArray::number(crl_port));
  // This does not touch "@OCSP2@", because the closing @ is part of the text searched for.
  config.replace("@OCSP@", QByteArray::number(ocsp_port));
  config.replace("@OCSP2@", QByteArray::number(named_ocsp_port));
  // Nothing is started on this port, so the certificate "dead" names a CRL address without a
  // server.
  config.replace("@DEAD@", QByteArray::number(free_port()));
  config.replace("@SEAL@", "00");
  // The picture goes into a file of its own that only the "seal" certificate is signed with.
  // ca.cnf holds "00" at that place just to keep the section readable for openssl.
  QByteArray seal_config("[ ext_seal ]\nbasicConstraints = CA:FALSE\n2.16.840.1.411325.1.2 = DER:" +
                         png.toHex() + "\n");
  if (!write_file(path("ca.cnf"), config) || !write_file(path("seal.cnf"), seal_config) ||
      !write_file(path("tsa.cnf"), kTsaConfig) || !write_file(path("make.sh"), kScript))
    return false;
  return run("bash", {"make.sh"}, dir_) && make_crls();
}

// Each CRL is made as PEM and converted to DER: the server sends DER by default and PEM when
// serve_pem is set. The chain of && stops at the first failure.
bool test_pki::make_crls() {
  return run("openssl", {"ca", "-config", "ca.cnf", "-name", "root_ca", "-gencrl", "-out", "root.crl.pem"}, dir_) &&
         run("openssl", {"ca", "-config", "ca.cnf", "-name", "inter_ca", "-gencrl", "-out", "inter.crl.pem"}, dir_) &&
         run("openssl", {"crl", "-in", "root.crl.pem", "-outform", "DER", "-out", "root.crl"}, dir_) &&
         run("openssl", {"crl", "-in", "inter.crl.pem", "-outform", "DER", "-out", "inter.crl"}, dir_);
}

// Works for certificates of the intermediate only. The CRLs are made again at once, as a
// revocation is otherwise just a note in the CA's index.
bool test_pki::revoke(const QString& name) {
  return run("openssl", {"ca", "-config", "ca.cnf", "-name", "inter_ca", "-revoke", name + ".pem"}, dir_) &&
         make_crls();
}

// Reads the revocation moment from the CA's own index, in UTC seconds, or gives -1 if the name is
// not revoked there.
int64_t test_pki::revocation_time(const QString& name) const {
  const QList<QByteArray> lines = read_file(path("inter_index.txt")).split('\n');
  for (const QByteArray& line : lines) {
    const QList<QByteArray> fields = line.split('\t');
    // Fields are separated by tabs: the state comes first, the revocation time third and the
    // subject sixth. The size test also skips the empty piece after the last line break. With
    // "CN=" in front, "revoked" would not match "crl_revoked".
    if (fields.size() < 6 || fields[0] != "R" || !fields[5].endsWith("CN=" + name.toLatin1())) continue;
    ASN1_TIME* time = ASN1_TIME_new();
    ASN1_TIME_set_string(time, fields[2].constData());
    std::tm tm{};
    ASN1_TIME_to_tm(time, &tm);
    ASN1_TIME_free(time);
    // timegm reads the fields as UTC; mktime would shift the result by the local time zone.
    return static_cast<int64_t>(timegm(&tm));
  }
  return -1;
}

X509_STORE* test_pki::new_store() const {
  X509_STORE* store = X509_STORE_new();
  X509* root = load_cert(path("root.pem"));
  X509_STORE_add_cert(store, root);
  // The store holds its own reference. The store itself belongs to the caller.
  X509_free(root);
  return store;
}

// The stack owns the certificate in it, so callers release both with sk_X509_pop_free and
// X509_free.
STACK_OF(X509)* test_pki::new_untrusted() const {
  STACK_OF(X509)* stack = sk_X509_new_null();
  sk_X509_push(stack, load_cert(path("inter.pem")));
  return stack;
}

// Runs openssl ocsp as a detached process on the intermediate's index, so certificates must be
// revoked before this is called.
bool ocsp_responder::start(const test_pki& pki, int port) {
  QProcess process;
  process.setProgram("openssl");
  process.setWorkingDirectory(pki.dir_);
  process.setArguments({"ocsp", "-index", "inter_index.txt", "-port", QString::number(port), "-rsigner",
                        "responder.pem", "-rkey", "responder.key", "-CA", "inter.pem", "-ndays", "1"});
  process.setStandardOutputFile(pki.path("ocsp.log"));
  process.setStandardErrorFile(pki.path("ocsp.log"));
  if (!process.startDetached(&pid)) return false;
  // Ready once it says so: a probe connection would stall the one-at-a-time
  // responder. Bounded wait.
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (read_file(pki.path("ocsp.log")).contains("waiting for OCSP client connections")) return true;
    // Up to 500 rounds of 10 ms, so about 5 seconds before giving up.
    QThread::msleep(10);
  }
  return false;
}

ocsp_responder::~ocsp_responder() {
  // A detached process would outlive the test program. pid is set as soon as the process starts,
  // so one that never reported ready is ended too.
  if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
}

// Shared by all tests of a suite, because making the keys and certificates for each test would be
// slow. SetUpTestSuite fills these in and TearDownTestSuite empties them for the next suite.
std::unique_ptr<QTemporaryDir> pki_test::dir;
std::unique_ptr<test_pki> pki_test::pki;
std::unique_ptr<http_server> pki_test::crl_server;
std::unique_ptr<ocsp_responder> pki_test::responder;
int pki_test::ocsp_port = 0;
int pki_test::named_ocsp_port = 0;
// Atomic because the test sets it while the server's worker threads read it.
std::atomic<bool> pki_test::serve_pem{false};
X509_STORE* pki_test::store = nullptr;

void pki_test::SetUpTestSuite() {
  if (pki) return;
  // pki stays null in this case, and SetUp then skips each test.
  if (!have_tool("openssl")) return;
  dir = std::make_unique<QTemporaryDir>();
  if (qEnvironmentVariableIsSet("SEC_TEST_KEEP")) dir->setAutoRemove(false);
  // Started before the PKI is built, as its port goes into the certificates. No CRL is requested
  // until the files exist.
  crl_server = std::make_unique<http_server>(default_crl_reply);
  ocsp_port = free_port();
  named_ocsp_port = free_port();
  pki = std::make_unique<test_pki>();
  QImage seal(40, 20, QImage::Format_ARGB32);
  seal.fill(0xFFFFFFFFu);
  // The picture is white with a red line at y = 10. Two pixels are only just not opaque white: one
  // is half transparent and the other has a blue value of 254.
  for (int x = 0; x < 40; ++x) seal.setPixel(x, 10, 0xFFFF0000u);
  seal.setPixel(3, 3, 0x80FFFFFFu);
  seal.setPixel(4, 3, 0xFFFFFFFEu);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  seal.save(&buffer, "PNG");
  ASSERT_TRUE(pki->build(dir->path(), crl_server->port(), ocsp_port, named_ocsp_port, png));
  ASSERT_TRUE(pki->revoke("crl_revoked"));
  ASSERT_TRUE(pki->revoke("ocsp_revoked"));
  store = pki->new_store();
}

// The servers stop first, since the CRL handler reads from pki and the responder from the folder.
void pki_test::TearDownTestSuite() {
  responder.reset();
  crl_server.reset();
  if (store) X509_STORE_free(store);
  store = nullptr;
  pki.reset();
  dir.reset();
}

http_reply pki_test::default_crl_reply(const http_request& request) {
  QString name = QString::fromStdString(request.path.substr(1));
  // Only these two names are answered, so a request cannot reach the keys or any other file in the
  // folder.
  if (name != "root.crl" && name != "inter.crl") return http_server::status(404);
  if (serve_pem) name += ".pem";
  // Read afresh for each request, so a CRL made again after a revocation is served without a
  // restart.
  QByteArray body = read_file(pki->path(name));
  return http_server::ok(body.toStdString(), "application/pkix-crl");
}

// Started by the first test that needs it and kept until the end of the suite.
bool pki_test::start_ocsp() {
  if (responder) return true;
  responder = std::make_unique<ocsp_responder>();
  return responder->start(*pki, ocsp_port);
}

X509* pki_test::cert(const QString& name) { return load_cert(pki->path(name + ".pem")); }

// The tool check comes first, so a machine without openssl skips the test instead of failing on
// the null pki. Each test gets a fresh data folder, while the trust store is borrowed from the
// suite.
void pki_test::SetUp() {
  SEC_REQUIRE_TOOL("openssl");
  ASSERT_TRUE(pki);
  serve_pem = false;
  data = std::make_unique<QTemporaryDir>();
  host.app_folder = data->path() + "/program";
  host.data_folder = data->path() + "/data";
  host.trust = store;
  // Made last, when the host's fields are filled in, and dropped first in TearDown.
  scope = std::make_unique<host_scope>(&host);
}

void pki_test::TearDown() {
  scope.reset();
  // The server outlives the test, so a handler set by one test would otherwise answer the next.
  if (crl_server) crl_server->set_handler(default_crl_reply);
}

bool softhsm_token::available() {
  return QFileInfo::exists(module) && have_tool("softhsm2-util") && have_tool("pkcs11-tool");
}

// Creates a token in a folder of this test, so no token of the user is touched.
bool softhsm_token::init(const QString& dir, const QString& label, const QString& pin) {
  dir_ = dir;
  label_ = label;
  pin_ = pin;
  QDir().mkpath(dir + "/tokens");
  if (!write_file(dir + "/softhsm2.conf", ("directories.tokendir = " + dir + "/tokens\nobjectstore.backend = file\n"
                                           "log.level = ERROR\n").toUtf8()))
    return false;
  // Must be set before any tool runs or the module is loaded. Child processes inherit it, and the
  // module reads it inside this process.
  qputenv("SOFTHSM2_CONF", (dir + "/softhsm2.conf").toLocal8Bit());
  return run("softhsm2-util", {"--init-token", "--free", "--label", label, "--so-pin", "87654321", "--pin", pin});
}

// Certificate and private key are stored under the same id and label, which is how PKCS#11
// software finds the key that belongs to a certificate. Both are converted to DER first.
bool softhsm_token::write_identity(const test_pki& pki, const QString& name, const QString& id_hex) {
  const QString der = dir_ + "/" + name + ".cert.der";
  const QString key = dir_ + "/" + name + ".key.der";
  if (!run("openssl", {"x509", "-in", pki.path(name + ".pem"), "-outform", "DER", "-out", der}) ||
      !run("openssl", {"pkcs8", "-topk8", "-nocrypt", "-in", pki.path(name + ".key"), "-outform", "DER", "-out", key}))
    return false;
  const QStringList common = {"--module", module, "--token-label", label_, "--login", "--pin", pin_, "--id", id_hex,
                              "--label", name};
  return run("pkcs11-tool", common + QStringList{"--write-object", der, "--type", "cert"}) &&
         run("pkcs11-tool", common + QStringList{"--write-object", key, "--type", "privkey"});
}

bool softhsm_token::write_data(const QString& file, const QString& label, bool private_object) {
  QStringList args = {"--module", module, "--token-label", label_, "--login", "--pin", pin_,
                      "--write-object", file, "--type", "data", "--label", label};
  if (private_object) args << "--private";
  return run("pkcs11-tool", args);
}

bool softhsm_token::remove() { return run("softhsm2-util", {"--delete-token", "--token", label_}); }

void softhsm_test::SetUp() {
  pki_test::SetUp();
  // A failed ASSERT or a skip in the base SetUp leaves only that function, so it has to be asked
  // for here before going on.
  if (HasFatalFailure() || IsSkipped()) return;
  SEC_REQUIRE_SOFTHSM();
  ASSERT_TRUE(token.init(data->path() + "/hsm", "Site Token", "123456"));
}

void softhsm_test::write_picture(const QString& label, bool private_object, int width, int height, uint32_t argb) {
  QImage picture(width, height, QImage::Format_ARGB32);
  picture.fill(argb);
  // The suffix keeps a public and a private picture with the same label in separate files.
  const QString file = data->path() + "/" + label + (private_object ? ".private.png" : ".public.png");
  ASSERT_TRUE(write_file(file, encode_image(picture, "PNG")));
  ASSERT_TRUE(token.write_data(file, label, private_object));
}

void softhsm_test::register_module() {
  host.children.insert("app.signature.pkcs11", {softhsm_token::module});
  ASSERT_TRUE(RF_GetSecurityProvider());
}

void softhsm_test::TearDown() {
  // The provider is released while the host and the token's folder are still there, and only then
  // is the host taken away.
  RF_ReleaseSecurityProvider();
  pki_test::TearDown();
}

vl_widestring wide(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return vl_widestring::from_utf8(utf8.constData(), utf8.size());
}

// The length is passed along, so the text need not end at its first zero character.
QString qt(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }

// With 0 for dots_per_metre the image keeps the resolution it already has. The settings go to a
// copy, so the caller's image stays as it is.
QByteArray encode_image(const QImage& image, const char* format, int dots_per_metre) {
  QImage copy = image;
  if (dots_per_metre) {
    copy.setDotsPerMeterX(dots_per_metre);
    copy.setDotsPerMeterY(dots_per_metre);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  copy.save(&buffer, format);
  return bytes;
}

// A PNG chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC. With the type found at
// 37, bytes 33 to 53 are cut out, 21 in all. The test for 4 also covers -1, the result when there
// is no such chunk.
QByteArray without_phys(QByteArray png) {
  const int at = png.indexOf("pHYs");
  // Length, type, 9 data bytes and the CRC.
  if (at >= 4) png.remove(at - 4, 4 + 4 + 9 + 4);
  return png;
}

// Packs certificate and key into a PKCS#12 file at out. With legacy set, openssl is asked for the
// older encryption algorithms.
bool make_pfx(const test_pki& pki, const QString& name, const QString& password, bool legacy, const QString& out) {
  QStringList args = {"pkcs12", "-export", "-in", pki.path(name + ".pem"), "-inkey", pki.path(name + ".key"),
                      "-passout", "pass:" + password, "-out", out};
  if (legacy) args << "-legacy";
  return run("openssl", args);
}

}  // namespace sec_test

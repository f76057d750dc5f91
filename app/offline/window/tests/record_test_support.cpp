#include "app/offline/window/tests/record_test_support.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "app/offline/zor_store.h"
#include "tests/support/vl_render_oracle.h"

namespace {

QString Write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return QString();
  file.write(bytes);
  return path;
}

}  // namespace

void FixtureProject::Set(const char* key, const QString& value) {
  QSettings settings(QStringLiteral("MORROW"), QStringLiteral("Quillpad"));
  settings.setValue(QLatin1String(key), value);
}

QString FixtureProject::Get(const char* key) {
  const QSettings settings(QStringLiteral("MORROW"), QStringLiteral("Quillpad"));
  return settings.value(QLatin1String(key)).toString();
}

void FixtureProject::SignIn(int userType) {
  Set("server", QString::fromLatin1(kServer));
  Set("user", QString::fromLatin1(kUser));
  Set("user_type", QString::number(userType));
  Set("project_id", QString::fromLatin1(kProject));
  Set("center_id", QStringLiteral("c1"));
  Set("trial_group", QStringLiteral("A"));
  Set("dm_id", QStringLiteral("s1"));
}

QString FixtureProject::WriteUserFile(const QString& name, const QByteArray& bytes) {
  return Write(ZOR_GetUserDataDir(QString::fromLatin1(kServer), QString::fromLatin1(kUser), true) + '/' + name, bytes);
}

QString FixtureProject::WriteProjectFile(const QString& name, const QByteArray& bytes) {
  return Write(ZOR_GetProjectDataDir(QString::fromLatin1(kServer), QString::fromLatin1(kUser),
                                     QString::fromLatin1(kProject), true) +
                   '/' + name,
               bytes);
}

void FixtureProject::WriteProjectsAndSubjects() {
  WriteUserFile("projects.json",
                R"([{"project_id":"p1","STUDNAME":"Study One","trial_group":"A;B","centers":[)"
                R"({"tc_id":"c1","CENTID":"01","CENTNAME":"North"},{"tc_id":"c2","CENTID":"02","CENTNAME":"South"}]},)"
                R"({"project_id":"p2","STUDNAME":"Study Two","trial_group":"","centers":[]}])"
                "\n");
  WriteProjectFile("subjects.json",
                   R"([{"dm_id":"s1","AD":"001","NAME":"Ann","tc_id":"c1","trial_group":"A","id_card":"x1"},)"
                   R"({"dm_id":"s2","AD":"002","NAME":"Bob","tc_id":"c1","trial_group":"A","id_card":"site01"},)"
                   R"({"dm_id":"s3","AD":"003","NAME":"Cy","tc_id":"c2","trial_group":"B","id_card":"x3"}])"
                   "\n");
}

QByteArray FixtureProject::SmallPdf() {
  return QByteArray::fromStdString(vl_oracle::classic_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                           "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"}));
}

QByteArray TestCertificatePem(const char* commonName) {
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr);
  EVP_PKEY* key = nullptr;
  EVP_PKEY_keygen_init(context);
  EVP_PKEY_CTX_set_ec_paramgen_curve_nid(context, NID_X9_62_prime256v1);
  EVP_PKEY_keygen(context, &key);
  EVP_PKEY_CTX_free(context);
  X509* certificate = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 7);
  X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509_set_issuer_name(certificate, name);
  X509_sign(certificate, key, EVP_sha256());
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, certificate);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  QByteArray pem(data, static_cast<int>(size));
  BIO_free(bio);
  X509_free(certificate);
  EVP_PKEY_free(key);
  return pem;
}

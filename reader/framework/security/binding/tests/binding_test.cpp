// The security layer bound to a real application object: the host answers
// from CRF_App and its preferences, and the application's PKCS#11 registry
// is the security layer's, torn down with the application.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/security/binding/rf_security_binding.h"
#include "reader/framework/security/rf_pkcs11.h"
#include "reader/framework/security/rf_security_host.h"

namespace {

// Does nothing when an application object already exists, since Qt allows one per process. The
// platform variable has to be set before the QApplication is built, which is when Qt picks its
// platform plugin. argc and argv are static because QApplication keeps referring to them for its
// whole life.
void ensure_application() {
  if (QCoreApplication::instance()) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "security_binding_tests";
  static char* argv[] = {name, nullptr};
  // Kept for the whole run, as the other Qt test programs do.
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

}  // namespace

TEST(SecurityBinding, HostAnswersFromTheApplicationAndItsPreferences) {
  ensure_application();
  QTemporaryDir home;
  // Home and XDG folders move into the temporary directory before RF_StartApp, so settings and
  // data of the account running the test are neither read nor changed. Owner-only permissions
  // matter for XDG_RUNTIME_DIR, which Qt checks.
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    const QString folder = home.path() + "/" + QString::fromLatin1(name).toLower();
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv(name, QFile::encodeName(folder));
  }
  CRF_App* app = RF_StartApp("MORROW", "VellumReader", home.path() + "/program");
  ASSERT_TRUE(app);
  RF_InstallSecurityLayer();
  QDir().mkpath(RF_GetAppDataDir());
  QFile config(RF_GetAppDataDir() + "/config.xml");
  ASSERT_TRUE(config.open(QIODevice::WriteOnly));
  // Three entries: a library, an empty location, and the same library again. The attribute query
  // further down must return all three in file order, while the registry must end up with a single
  // module.
  config.write(QByteArray("<app><signature><pkcs11><provider location=\"") + RF_PKCS11_DOUBLE +
               "\"/><provider location=\"\"/><provider location=\"" + RF_PKCS11_DOUBLE +
               "\"/></pkcs11></signature></app>");
  config.close();
  // These fields are set after the layer was installed, so the expectations below hold only if the
  // host reads the application object at the time of the call.
  app->hosted = 1;
  app->ocspUrl = "http://ocsp.example/";
  app->domainMapping.insert("ca.example", "10.0.0.5");
  app->scaleX = 1.25f;

  IRF_SecurityHost* host = RF_GetSecurityHost();
  ASSERT_TRUE(host);
  EXPECT_EQ(host->GetAppFolder(), home.path() + "/program");
  EXPECT_TRUE(host->IsClientMode());
  EXPECT_EQ(host->GetOcspUrl(), "http://ocsp.example/");
  EXPECT_EQ(host->MapDomain("ca.example"), "10.0.0.5");
  EXPECT_EQ(host->MapDomain("other"), "");
  EXPECT_FLOAT_EQ(host->GetScaleX(), 1.25f);
  EXPECT_TRUE(host->GetUserDataFolder().startsWith(home.path()));
  EXPECT_EQ(host->GetPreferenceChildAttributes("app.signature.pkcs11", "provider", "location"),
            QStringList({RF_PKCS11_DOUBLE, "", RF_PKCS11_DOUBLE}));

  // The first request through the application creates the registry from the preferences written
  // above, so the file must be complete by now. The peek must then give the same object.
  CRF_SecurityProvider* provider = app->GetSecurityProvider();
  ASSERT_TRUE(provider);
  EXPECT_EQ(provider, RF_PeekSecurityProvider());
  EXPECT_EQ(provider->GetModules().size(), 1u);
  while (RF_GetApp()) RF_ReleaseApp();
  // The application's teardown released the registry.
  EXPECT_EQ(RF_PeekSecurityProvider(), nullptr);
  RF_RemoveSecurityLayer();
  EXPECT_EQ(RF_GetSecurityHost(), nullptr);
}

#include "app/projectclient/project_client.h"

// Outside any namespace, as the resource initialiser requires; it also
// keeps the logos in a program linked from this static library.
static void InitProjectClientResources() { Q_INIT_RESOURCE(projectclient); }

namespace {

CorvidProgram Program(const QString& name, const QString& instanceKey) {
  InitProjectClientResources();
  CorvidProgram program;
  program.name = name;
  program.logo = QStringLiteral(":/%1/Resources/logo256.png").arg(name);
  program.title = QStringLiteral("%1 Client Application").arg(name);
  program.instanceKey = instanceKey;
  return program;
}

}  // namespace

CorvidProgram PallasProgram() {
  return Program(QStringLiteral("Pallas"), QStringLiteral("mw_pallas_client"));
}

CorvidProgram CastorProgram() {
  return Program(QStringLiteral("Castor"), QStringLiteral("mw_castor_client"));
}

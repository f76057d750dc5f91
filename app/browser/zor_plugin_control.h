// The native controls of the plug-in panel as the window sees them, and the
// factory that makes them by their published names.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

// One control: its widget (in the plug-in panel or the reader dialog) and the
// object published for it on the WebChannels, which carries only the
// control's page API.
class IZOR_PluginControl {
 public:
  virtual ~IZOR_PluginControl() = default;
  virtual QWidget* Widget() = 0;
  virtual QObject* ChannelObject() = 0;
  // Whether the control's engine runs (a reader or designer is there).
  virtual bool HasEngine() const { return false; }
  virtual void ShowToolbars(bool) {}
  virtual bool ToolbarsVisible() const { return false; }
  virtual void ShowRightPanel(bool) {}
  virtual bool IsModified() const { return false; }
  virtual void Save() {}
  virtual void CloseFile() {}
  virtual QString ExportFieldsJson() { return {}; }
};

// The published names, in the order the window creates and registers them.
inline const char* const kPluginControlNames[] = {"reader",     "config",    "ridgecap",    "keywright",
                                                  "batchsmith", "zavIrozov", "readerDialog"};

class ZORControlFactory {
 public:
  using Maker = std::function<std::unique_ptr<IZOR_PluginControl>(const QString& name, QWidget* parent)>;

  // The factory in force; its entries start as placeholders.
  static ZORControlFactory& Instance();
  void Register(const QString& name, Maker maker);
  // Back to the placeholders.
  void Reset();
  std::unique_ptr<IZOR_PluginControl> Create(const QString& name, QWidget* parent) const;

 private:
  ZORControlFactory();
  std::map<QString, Maker> makers;
};

// The published face of a control not built into this client: it asks the
// window to show and place it through the application's host callbacks.
class ZORPlaceholderObject : public QObject {
  Q_OBJECT

 public:
  explicit ZORPlaceholderObject(const QString& name, QObject* parent = nullptr);

 public slots:
  void SetVisible(bool visible);
  void SetGeometry(int left, int top, int width, int height);

 protected:
  QString m_name;
};

// The office control's placeholder: no document, so nothing to save or close.
class ZOROfficePlaceholderObject : public ZORPlaceholderObject {
  Q_OBJECT

 public:
  using ZORPlaceholderObject::ZORPlaceholderObject;

 public slots:
  bool isModified() { return false; }
  void WebSave() {}
  void WebClose() {}
};

// The reader controls' placeholder shares the global parameters with "app".
class ZORReaderPlaceholderObject : public ZORPlaceholderObject {
  Q_OBJECT

 public:
  using ZORPlaceholderObject::ZORPlaceholderObject;

 public slots:
  QVariant GetGlobalParameter(const QString& param_name);
};

#!/usr/bin/env bash
# Installs the Debian 12 packages the repository needs to build and test.
# Idempotent; needs root. Each subsystem adds its libraries and test oracles here.
# V8 comes from Debian's libnode-dev (Node 18). Where a non-Debian nodejs package is
# installed, apt refuses libnode108 (its node-* dependencies want Debian's nodejs), so
# the two libnode packages are unpacked into .deps/libnode instead.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
repo="$(cd "$(dirname "$0")/.." && pwd)"
LIBNODE_PREFIX="${LIBNODE_PREFIX:-$repo/.deps/libnode}"

PKGS=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache git clang libclang-rt-14-dev
  # fonts: standard font programs and test fonts
  fonts-urw-base35 fonts-dejavu-core fonts-liberation2 fonts-wqy-zenhei fonts-wqy-microhei fonts-hanazono libfreetype-dev
  # test and benchmark frameworks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # engine libraries
  zlib1g-dev libxml2-dev libssl-dev openssl
  libjpeg62-turbo-dev liblcms2-dev libpng-dev libopenjp2-7-dev libleptonica-dev libagg-dev
  # reader framework: Qt 5.15, JSON, PKCS#11 header, OpenCV (photo straightening), V8 runtime deps
  qtbase5-dev qtbase5-private-dev qtbase5-dev-tools libqt5sql5-sqlite libqt5svg5-dev libqt5websockets5-dev
  qttools5-dev qttools5-dev-tools qttranslations5-l10n
  # browser client: web engine, WebChannel bridges, speech with an offline voice
  qtwebengine5-dev libqt5webchannel5-dev libqt5texttospeech5-dev qtspeech5-flite-plugin
  # browser client capture: camera, recorder and player through GStreamer, QML capture screens
  qtmultimedia5-dev libqt5multimedia5-plugins gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # the recorder's ALSA inputs (machines without a sound server; the recorder tests' tone device)
  gstreamer1.0-alsa
  qtdeclarative5-dev qml-module-qtmultimedia qml-module-qtquick2 qml-module-qtquick-controls2
  qml-module-qtquick-layouts qml-module-qtquick-window2
  # offline program: QtWebView (its QML module is needed at run time, the -dev package does not pull it)
  libqt5webview5-dev qml-module-qtwebview
  libjsoncpp-dev libp11-kit-dev
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev
  libuv1-dev libicu-dev
  # libnode's own run-time libraries: unpacked into .deps it brings no apt dependencies
  libuv1 libicu72 libc-ares2 libnghttp2-14 libbrotli1 libssl3 zlib1g
  # the reader window's pictures: drawn at build time from the icon theme's SVG files by their
  # standard names (document-open, zoom-in, ...), so the programs need no theme at run time
  breeze-icon-theme
  # the reader's Send Email command hands the message to the desktop's mail client
  xdg-utils
  # dictionary picker: Unihan readings for the pinyin-initial table generator
  unicode-data
  # opening attachments and documents with the desktop's file association (runtime only)
  xdg-utils
  # test oracles, fixture makers and benchmark-only references
  libjpeg-turbo-progs ghostscript libtiff-dev qpdf coreutils poppler-utils mupdf-tools
  libopenjp2-tools pngcheck zip jbig2dec libxml2-utils python3 locales
  libopencv-core-dev libopencv-imgproc-dev libpixman-1-dev poppler-data python3-fonttools
  liblcms2-utils pdftk-java
  softhsm2 opensc sqlite3 xvfb xauth jq libsqlite3-dev curl libnss3-tools iproute2 file strace
  # test fixtures made like a real producer's forms: Writer documents with form controls exported to PDF
  libreoffice-writer-nogui
)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }

missing=()
for p in "${PKGS[@]}"; do installed "$p" || missing+=("$p"); done
if ((${#missing[@]})); then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Script date tests run under a Chinese locale to show that month and day
# names stay English.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
  localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi

# V8 (libnode): the system package where apt allows it, else unpacked locally.
install_libnode() {
  if installed libnode-dev; then echo "V8: system libnode-dev"; return 0; fi
  local want
  want="$(apt-cache policy libnode-dev | awk '/Candidate:/ {print $2}')"
  if [[ -z "$want" || "$want" == "(none)" ]]; then
    apt-get update -qq
    want="$(apt-cache policy libnode-dev | awk '/Candidate:/ {print $2}')"
  fi
  if [[ "$(cat "$LIBNODE_PREFIX/.version" 2>/dev/null)" == "$want" ]]; then
    echo "V8: libnode $want in $LIBNODE_PREFIX"; return 0
  fi
  if apt-get install -y -qq --no-install-recommends libnode-dev >/dev/null 2>&1; then
    echo "V8: installed libnode-dev"; return 0
  fi
  local tmp
  tmp="$(mktemp -d)"
  (cd "$tmp" && apt-get download -qq -o APT::Sandbox::User=root "libnode108=$want" "libnode-dev=$want")
  rm -rf "$LIBNODE_PREFIX"; mkdir -p "$LIBNODE_PREFIX"
  for d in "$tmp"/*.deb; do dpkg-deb -x "$d" "$LIBNODE_PREFIX"; done
  rm -rf "$tmp"
  echo "$want" > "$LIBNODE_PREFIX/.version"
  echo "V8: libnode $want unpacked in $LIBNODE_PREFIX"
}
install_libnode

# pdf-lib serves the attachment and form tests as an outside reader (test
# oracle only), installed with npm; Debian's nodejs and npm where neither is there.
if ! command -v npm >/dev/null 2>&1; then
  if command -v node >/dev/null 2>&1; then pkgs=(npm); else pkgs=(nodejs npm); fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${pkgs[@]}"
fi
if [[ ! -d "$repo/.deps/npm/node_modules/pdf-lib" ]]; then
  if ! npm install --silent --no-audit --no-fund --prefix "$repo/.deps/npm" pdf-lib@1.17.1 >/dev/null 2>&1; then
    echo "install-deps: npm could not install pdf-lib@1.17.1 (its oracle tests fail under CI=true)" >&2
    exit 1
  fi
fi
echo "dependencies: all installed"

#!/usr/bin/env bash
# Installs the Debian 12 packages the repository needs to build and test.
# Idempotent; needs root. Each subsystem adds its libraries and test oracles here.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

PKGS=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache git clang libclang-rt-14-dev
  # fonts: embedded standard programs and test fonts
  fonts-urw-base35 fonts-dejavu-core fonts-liberation2 fonts-wqy-zenhei fonts-wqy-microhei libfreetype-dev
  # test and benchmark frameworks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # engine libraries
  zlib1g-dev libxml2-dev libssl-dev openssl
  libjpeg62-turbo-dev liblcms2-dev libpng-dev libopenjp2-7-dev libleptonica-dev libagg-dev
  # test oracles, fixture makers and benchmark-only references
  libjpeg-turbo-progs ghostscript libtiff-dev qpdf coreutils poppler-utils mupdf-tools
  libopenjp2-tools pngcheck zip jbig2dec libxml2-utils python3 locales
  libopencv-core-dev libopencv-imgproc-dev libpixman-1-dev poppler-data python3-fonttools
  liblcms2-utils pdftk-java
)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }

missing=()
for p in "${PKGS[@]}"; do installed "$p" || missing+=("$p"); done
if ((${#missing[@]})); then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# pdf-lib serves the attachment tests as an outside reader (test oracle only).
repo="$(cd "$(dirname "$0")/.." && pwd)"
if command -v npm >/dev/null 2>&1 && [[ ! -d "$repo/.deps/npm/node_modules/pdf-lib" ]]; then
  npm install --silent --no-audit --no-fund --prefix "$repo/.deps/npm" pdf-lib@1.17.1 >/dev/null 2>&1 ||
    echo "pdf-lib not installed: its oracle tests will skip"
fi
echo "dependencies: all installed"

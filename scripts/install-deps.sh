#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; installs nothing that is already present.
set -euo pipefail

packages=(
  cmake ninja-build ccache g++ make pkg-config
  libgtest-dev libgmock-dev
  nlohmann-json3-dev libpugixml-dev libpcre2-dev zlib1g-dev libssl-dev libelf-dev
  libcairo2-dev libpango1.0-dev libharfbuzz-dev libpng-dev libjpeg62-turbo-dev fonts-liberation2 fonts-dejavu-core
  libboost-dev libcurl4-openssl-dev
  # benchmarks only: the peers they compare against
  libyaml-dev libyaml-cpp-dev libcmark-dev libmd4c-dev ripgrep
  libsqlite3-dev libpq-dev libmariadb-dev unixodbc-dev uuid-dev
  # tests only
  nodejs npm postgresql poppler-utils qpdf git openssl
  # tests only: the database layer's drivers against an ODBC driver that needs no server and a MariaDB server
  # that the tests start themselves (the server programs only, no service)
  libsqliteodbc mariadb-server-core mariadb-client-core
  # tests only: the Windows PE fixtures of the SBOM engine (mingw-w64 compilers and resources, lld for delay imports)
  gcc-mingw-w64-x86-64-win32 gcc-mingw-w64-i686-win32 clang lld
  # tests only: clang's sanitizer runtime, for the check that the document stores poison under clang as well
  libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  case "$p" in
    # Node.js may come from outside Debian's packages; a working command is enough.
    nodejs) command -v node >/dev/null 2>&1 && continue ;;
    npm) command -v npm >/dev/null 2>&1 && continue ;;
  esac
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

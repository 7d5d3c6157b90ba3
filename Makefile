# The two entry points for a new machine: `make run` and `make test`.
.PHONY: all deps run test build-dev build-release clean

JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

all: build-dev

deps:
	bash scripts/install-deps.sh

build-dev:
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)

build-release:
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

test: deps build-dev
	ctest --preset dev -j $(JOBS)

# The IDE opens a working copy of examples/ (made once, kept between runs), so agents never change the repository's.
run: deps build-release
	@if [ ! -d build/release/example ]; then cp -r examples build/release/example; fi
	./build/release/ide/headless-ide --open build/release/example/ZantDemoGroup.groupproj

clean:
	rm -rf build

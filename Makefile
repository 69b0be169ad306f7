# The two commands a new user needs: `make run` and `make test`. Both install what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test
PACKAGE_DIR := build/package
CMAKE_COMMON := -G Ninja -DCORVANA_UI_DIST=$(CURDIR)/ui/dist

.PHONY: deps deps-test ui build build-test run test bench demo install package clean

# What building and running need; the test tools come only with the targets that use them.
deps:
	@scripts/install-deps run

deps-test:
	@scripts/install-deps test

ui: deps
	cd ui && npm run build

build: ui
	cmake -S . -B $(RELEASE_DIR) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANA_BUILD_TESTS=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS)

# With the benchmarks, whose quick run `make test` includes, so that a change that breaks one shows there.
build-test: deps-test ui
	cmake -S . -B $(TEST_DIR) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DCORVANA_WERROR=ON -DCORVANA_SANITIZE=ON \
	  -DCORVANA_BUILD_BENCHMARKS=ON
	cmake --build $(TEST_DIR) -j $(JOBS)

run: build
	$(RELEASE_DIR)/src/app/corvana

# The package is built from the release build; the tests check it after every other suite.
test: build-test package
	scripts/run-tests $(TEST_DIR) $(PACKAGE_DIR) $(RELEASE_DIR)

bench: deps-test ui
	cmake -S . -B build/bench $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DCORVANA_BUILD_TESTS=OFF -DCORVANA_BUILD_BENCHMARKS=ON
	cmake --build build/bench -j $(JOBS)
	scripts/run-benchmarks build/bench

demo: deps-test build
	scripts/demo $(RELEASE_DIR)

PREFIX ?= /usr/local
install: build
	cmake --install $(RELEASE_DIR) --prefix $(PREFIX)

# build/package/corvana_<version>_<arch>.deb, alone in its folder so that the checks find it.
# dpkg-shlibdeps comes with the test tools, which also check the package.
package: deps-test build
	rm -f $(PACKAGE_DIR)/*.deb
	cpack --config $(RELEASE_DIR)/CPackConfig.cmake -B $(CURDIR)/$(PACKAGE_DIR)

clean:
	rm -rf build ui/dist

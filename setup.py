"""The extension is the project's CMake target lookahead_limiter_native:
setuptools runs CMake for it (the core, the tool's library and the
extension, no tests) and puts the result into the package."""

import os
import pathlib
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


class CMakeTarget(Extension):
    def __init__(self, name, target):
        super().__init__(name, sources=[])
        self.target = target


class BuildWithCMake(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build),
            # The native preset's type, so the package computes what the tool does.
            "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
            "-DLIMITER_BUILD_TESTS=OFF", "-DLIMITER_BUILD_BENCHMARKS=OFF",
            f"-DPython3_EXECUTABLE={sys.executable}",
        ]
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        subprocess.run(["cmake", "--build", str(build), "--target", ext.target, "-j", jobs], check=True)
        built = next((build / "python" / "lookahead_limiter").glob("_native*.so"))
        destination = pathlib.Path(self.get_ext_fullpath(ext.name))
        destination.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, destination)


setup(
    version=(ROOT / "VERSION").read_text().strip(),
    ext_modules=[CMakeTarget("lookahead_limiter._native", "lookahead_limiter_native")],
    cmdclass={"build_ext": BuildWithCMake},
)

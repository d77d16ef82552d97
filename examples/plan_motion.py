"""The main job: shows what kestro can do today."""

import kestro


def main():
    print(f"kestro {kestro.__version__}")
    print(kestro.__doc__)


if __name__ == "__main__":
    main()

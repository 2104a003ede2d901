// The shell: boots the interface. The full frame arrives with the application shell.
import { VERSION } from "../domain.js";

const root = document.getElementById("app");
if (root) root.textContent = `Kivo. — schema ${VERSION}`;

// Page entry.
import "./index.css";
import { bootstrap } from "./shell/bootstrap";

bootstrap(document.getElementById("root")!);

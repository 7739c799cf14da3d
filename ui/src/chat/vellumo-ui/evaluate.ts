// The evaluator: a completed program becomes a tree of catalog elements and a
// list of messages. It is lazy (only what root reaches), memoises every
// reference, and bounds what a tree may draw by what is placed, not by what is
// written, so a short program of shared references cannot freeze the window.

import { isSafeOpenUrl } from "../links";

export { isSafeOpenUrl };
import { highlightCode } from "../highlight";
import { COMPONENT_BY_NAME, enumValuesText, fieldTypeText, typeText, type ComponentDeclaration, type PropDeclaration } from "./catalog";
import { completeVellumoUIStream, type CompletedProgram } from "./complete";
import type { SyntaxProblem } from "./lexer";
import type { Expr, Statement } from "./parser";

export interface Caps {
  programChars: number;
  depth: number;
  nodes: number;
  stringChars: number;
  tableRows: number;
  chartPoints: number;
  /** Table columns drawn; cells beyond them are never drawn. */
  tableColumns: number;
  /** Drawn entries: components, list items, table cells, code tokens and every 50 characters of text, counted each time they are placed. */
  drawn: number;
}

export const DEFAULT_CAPS: Readonly<Caps> = {
  programChars: 100000,
  depth: 32,
  nodes: 2000,
  stringChars: 20000,
  tableRows: 500,
  chartPoints: 200,
  tableColumns: 50,
  drawn: 40000,
};

export class UIElement {
  readonly kind = "element";
  constructor(
    readonly name: string,
    readonly props: Record<string, Value>,
    /** Components this element places, itself included. */
    readonly placed: number,
    /** Drawn entries this element places, itself included. */
    readonly drawn: number,
  ) {}

  toJSON() {
    return { kind: this.kind, name: this.name, props: this.props };
  }
}

export class UIAction {
  readonly kind = "action";
  constructor(
    readonly name: "ask" | "copy" | "insert" | "open",
    readonly value: string,
  ) {}
}

export type PlainObject = { [key: string]: Value };
export type Value = null | boolean | number | string | Value[] | PlainObject | UIElement | UIAction;

export interface EvaluateResult {
  tree: UIElement | null;
  errors: SyntaxProblem[];
  incomplete: boolean;
  nodes: number;
}

export interface EvaluateOptions {
  caps?: Partial<Caps>;
}

const MAX_ERRORS = 25;
const TEXT_CHARS_PER_ENTRY = 50;

export const isPlainObject = (v: Value | undefined): v is PlainObject =>
  typeof v === "object" && v !== null && !Array.isArray(v) && !(v instanceof UIElement) && !(v instanceof UIAction);

const isFiniteNumber = (v: Value | undefined): v is number => typeof v === "number" && Number.isFinite(v);

export function describeValue(value: Value): string {
  if (value === null) return "null";
  if (Array.isArray(value)) return "a list";
  if (value instanceof UIElement) return `the ${value.name} component`;
  if (value instanceof UIAction) return "an action";
  if (typeof value === "object") return "an object";
  return `a ${typeof value}`;
}

function truth(value: Value): boolean {
  if (value === null) return false;
  if (typeof value === "string") return value !== "";
  if (typeof value === "number") return value !== 0;
  if (typeof value === "boolean") return value;
  return true;
}

const isCompound = (v: Value) => typeof v === "object" && v !== null;

// Equality by JSON text, computed structurally; pairs already found equal are
// remembered, so shared sub-structures are compared once, not once per path.
function jsonEqual(a: Value, b: Value, known: Map<object, Set<object>>): boolean {
  if (a === b) return true;
  if (!isCompound(a) || !isCompound(b)) return typeof a === typeof b && a === b;
  const left = a as object;
  const right = b as object;
  if (known.get(left)?.has(right)) return true;
  const equal = compoundEqual(a, b, known);
  if (equal) {
    if (!known.has(left)) known.set(left, new Set());
    known.get(left)!.add(right);
  }
  return equal;
}

function asJsonShape(v: Value): Value[] | PlainObject {
  if (Array.isArray(v)) return v;
  if (v instanceof UIElement) return { kind: v.kind, name: v.name, props: v.props };
  if (v instanceof UIAction) return { kind: v.kind, name: v.name, value: v.value };
  return v as PlainObject;
}

function compoundEqual(a: Value, b: Value, known: Map<object, Set<object>>): boolean {
  const x = asJsonShape(a);
  const y = asJsonShape(b);
  if (Array.isArray(x) !== Array.isArray(y)) return false;
  if (Array.isArray(x) && Array.isArray(y)) return x.length === y.length && x.every((item, i) => jsonEqual(item, y[i]!, known));
  const xKeys = Object.keys(x);
  const yKeys = Object.keys(y);
  if (xKeys.length !== yKeys.length) return false;
  return xKeys.every((key, i) => key === yKeys[i] && jsonEqual((x as PlainObject)[key]!, (y as PlainObject)[key]!, known));
}

function textForm(v: Value): string | null {
  if (typeof v === "string") return v;
  if (typeof v === "number" || typeof v === "boolean") return String(v);
  return null;
}

function countMessage(declaration: ComponentDeclaration): string {
  const all = declaration.props.length;
  const required = declaration.props.filter((p) => p.required).length;
  if (required === all) return `${all} ${all === 1 ? "argument" : "arguments"}`;
  return `${required} to ${all} arguments`;
}

const newObject = (): PlainObject => Object.create(null) as PlainObject;

// Nothing: a failed evaluation. It is left out, never replaced.
const NOTHING = undefined;
type Result = Value | undefined;

class Evaluator {
  readonly errors: SyntaxProblem[];
  nodes = 0;
  private definitions = new Map<string, Statement>();
  private memo = new Map<string, Result>();
  private resolving = new Set<string>();
  private reported = new Set<string>();

  constructor(
    private caps: Caps,
    initial: SyntaxProblem[],
  ) {
    this.errors = [...initial];
  }

  error(message: string, index: number) {
    if (this.errors.length < MAX_ERRORS) this.errors.push({ message, index });
  }

  private once(key: string, message: string, index: number) {
    if (this.reported.has(key)) return;
    this.reported.add(key);
    this.error(message, index);
  }

  define(statements: Statement[]) {
    for (const statement of statements) {
      if (this.definitions.has(statement.name)) {
        this.errors.push({ message: `'${statement.name}' is defined more than once — the first definition wins`, index: statement.at });
      } else {
        this.definitions.set(statement.name, statement);
      }
    }
  }

  rootAt(): number {
    return this.definitions.get("root")!.expr.at;
  }

  root(): Result {
    const root = this.definitions.get("root")!;
    this.resolving.add("root");
    const value = this.evaluate(root.expr, 0);
    this.resolving.delete("root");
    this.memo.set("root", value);
    return value;
  }

  has(name: string) {
    return this.definitions.has(name);
  }

  private cutString(value: string, at: number): string {
    const limit = this.caps.stringChars;
    if (value.length <= limit) return value;
    this.error(`a string is ${value.length} characters long; the limit is ${limit} — it was shortened`, at);
    return value.slice(0, limit);
  }

  evaluate(expr: Expr, depth: number): Result {
    if (depth > this.caps.depth) {
      this.once("depth", `this program nests deeper than ${this.caps.depth} levels`, expr.at);
      return NOTHING;
    }
    switch (expr.kind) {
      case "literal":
        return typeof expr.value === "string" ? this.cutString(expr.value, expr.at) : expr.value;
      case "ref":
        return this.reference(expr.name, expr.at, depth);
      case "array":
        return this.items(expr.items, depth);
      case "object": {
        const object = newObject();
        for (const entry of expr.entries) {
          const value = this.evaluate(entry.value, depth + 1);
          if (value !== NOTHING) object[entry.key] = value;
        }
        return object;
      }
      case "member":
        return this.member(expr, depth);
      case "index":
        return this.index(expr, depth);
      case "unary": {
        const operand = this.evaluate(expr.operand, depth + 1);
        if (operand === NOTHING) return NOTHING;
        if (expr.op === "!") return !truth(operand);
        if (isFiniteNumber(operand)) return -operand;
        this.error(`'-' needs a number, but got ${describeValue(operand)}`, expr.at);
        return NOTHING;
      }
      case "binary":
        return this.binary(expr, depth);
      case "ternary": {
        const test = this.evaluate(expr.test, depth + 1);
        if (test === NOTHING) return NOTHING;
        return this.evaluate(truth(test) ? expr.then : expr.otherwise, depth + 1);
      }
      case "call":
        return this.call(expr.name, expr.args, expr.at, depth);
      case "invoke":
        return this.invoke(expr.name, expr.args, expr.at, depth);
    }
  }

  private items(exprs: Expr[], depth: number): Value[] {
    const items: Value[] = [];
    for (const item of exprs) {
      const value = this.evaluate(item, depth + 1);
      if (value !== NOTHING) items.push(value);
    }
    return items;
  }

  private reference(name: string, at: number, depth: number): Result {
    if (this.memo.has(name)) return this.memo.get(name);
    if (this.resolving.has(name)) {
      this.error(`'${name}' refers to itself — a reference cannot loop`, at);
      return NOTHING;
    }
    const statement = this.definitions.get(name);
    if (!statement) {
      this.error(`unknown reference '${name}' — no statement defines it`, at);
      return NOTHING;
    }
    this.resolving.add(name);
    const value = this.evaluate(statement.expr, depth + 1);
    this.resolving.delete(name);
    this.memo.set(name, value);
    return value;
  }

  private member(expr: Extract<Expr, { kind: "member" }>, depth: number): Result {
    const object = this.evaluate(expr.object, depth + 1);
    if (object === NOTHING) return NOTHING;
    if (Array.isArray(object)) {
      return object.filter((item) => isPlainObject(item) && Object.hasOwn(item, expr.prop)).map((item) => (item as PlainObject)[expr.prop]!);
    }
    if (isPlainObject(object)) {
      if (Object.hasOwn(object, expr.prop)) return object[expr.prop];
      this.error(`this object has no '${expr.prop}'`, expr.at);
      return NOTHING;
    }
    this.error(`cannot read '.${expr.prop}' from ${describeValue(object)}`, expr.at);
    return NOTHING;
  }

  private index(expr: Extract<Expr, { kind: "index" }>, depth: number): Result {
    const object = this.evaluate(expr.object, depth + 1);
    if (object === NOTHING) return NOTHING;
    const index = this.evaluate(expr.index, depth + 1);
    if (index === NOTHING) return NOTHING;
    if (typeof index !== "number" || !Number.isInteger(index)) {
      this.error(`an index must be a whole number, but it is ${describeValue(index)}`, expr.index.at);
      return NOTHING;
    }
    if (typeof object === "string") {
      if (index >= 0 && index < object.length) return object[index];
      this.error(`index ${index} is outside a string of ${object.length} characters`, expr.index.at);
      return NOTHING;
    }
    if (Array.isArray(object)) {
      if (index >= 0 && index < object.length) return object[index];
      this.error(`index ${index} is outside a list of ${object.length} items`, expr.index.at);
      return NOTHING;
    }
    this.error(`cannot index ${describeValue(object)}`, expr.at);
    return NOTHING;
  }

  private binary(expr: Extract<Expr, { kind: "binary" }>, depth: number): Result {
    const left = this.evaluate(expr.left, depth + 1);
    if (left === NOTHING) return NOTHING;
    if (expr.op === "&&") return truth(left) ? this.evaluate(expr.right, depth + 1) : left;
    if (expr.op === "||") return truth(left) ? left : this.evaluate(expr.right, depth + 1);
    const right = this.evaluate(expr.right, depth + 1);
    if (right === NOTHING) return NOTHING;
    const pair = `${describeValue(left)} and ${describeValue(right)}`;
    switch (expr.op) {
      case "==":
        return jsonEqual(left, right, new Map());
      case "!=":
        return !jsonEqual(left, right, new Map());
      case ">":
      case "<":
      case ">=":
      case "<=": {
        const comparable = (typeof left === "number" && typeof right === "number") || (typeof left === "string" && typeof right === "string");
        if (!comparable) {
          this.error(`'${expr.op}' needs two numbers or two strings, but got ${pair}`, expr.at);
          return NOTHING;
        }
        const [a, b] = [left as number | string, right as number | string];
        return expr.op === ">" ? a > b : expr.op === "<" ? a < b : expr.op === ">=" ? a >= b : a <= b;
      }
      case "+": {
        if (typeof left === "number" && typeof right === "number") return left + right;
        const a = textForm(left);
        const b = textForm(right);
        if ((typeof left === "string" || typeof right === "string") && a !== null && b !== null) return this.cutString(a + b, expr.at);
        this.error(`'+' needs two numbers or text, but got ${pair}`, expr.at);
        return NOTHING;
      }
      default: {
        if (!isFiniteNumber(left) || !isFiniteNumber(right)) {
          this.error(`'${expr.op}' needs two numbers, but got ${pair}`, expr.at);
          return NOTHING;
        }
        if (expr.op === "-") return left - right;
        if (expr.op === "*") return left * right;
        if (right === 0) {
          this.error("dividing by zero has no answer", expr.at);
          return NOTHING;
        }
        return left / right;
      }
    }
  }

  private call(name: string, args: Expr[], at: number, depth: number): Result {
    const declaration = COMPONENT_BY_NAME.get(name);
    if (!declaration) {
      this.error(`unknown component '${name}' — VellumoUI is a closed set; the system prompt lists every component`, at);
      return NOTHING;
    }
    const required = declaration.props.filter((p) => p.required).length;
    if (args.length < required || args.length > declaration.props.length) {
      this.error(`${name} expects ${countMessage(declaration)}, but got ${args.length}`, at);
    }
    const props: Record<string, Value> = {};
    let failed = false;
    declaration.props.forEach((prop, i) => {
      const arg = args[i];
      const value = arg ? this.evaluate(arg, depth + 1) : NOTHING;
      // A null in an optional place is how the model skips an argument.
      const coerced = value === NOTHING || (value === null && !prop.required) ? NOTHING : this.coerce(declaration, prop, i + 1, value, arg!.at);
      if (coerced !== NOTHING) props[prop.name] = coerced;
      else if (prop.required) failed = true;
    });
    if (failed) return NOTHING;
    this.postChecks(declaration, props, at);
    this.nodes++;
    const placed = 1 + placedChildren(props, (e) => e.placed);
    const drawn = ownDrawn(declaration, props) + placedChildren(props, (e) => e.drawn);
    if (this.nodes > this.caps.nodes || placed > this.caps.nodes) {
      this.once("nodes", `this program renders more than ${this.caps.nodes} components — the rest was dropped`, at);
      return NOTHING;
    }
    if (drawn > this.caps.drawn) {
      this.once("drawn", `this program draws more than ${this.caps.drawn} entries of components, list items, table cells, code tokens and text — the rest was dropped`, at);
      return NOTHING;
    }
    return new UIElement(name, props, placed, drawn);
  }

  private coerce(declaration: ComponentDeclaration, prop: PropDeclaration, position: number, value: Value, at: number): Result {
    const where = `${declaration.name} argument ${position} (${prop.name})`;
    const mismatch = () => {
      this.error(`${where} expects ${typeText(prop)}, but got ${describeValue(value)}`, at);
      return NOTHING;
    };
    switch (prop.type) {
      case "string":
        return typeof value === "string" ? value : mismatch();
      case "number":
        return isFiniteNumber(value) ? value : mismatch();
      case "boolean":
        return typeof value === "boolean" ? value : mismatch();
      case "value":
        return typeof value === "string" || isFiniteNumber(value) ? value : mismatch();
      case "action":
        return value instanceof UIAction ? value : mismatch();
      case "enum":
        if (typeof value !== "string") return mismatch();
        if (prop.values!.includes(value)) return value;
        this.error(`${where} expects ${enumValuesText(prop.values!)}, but got "${value}"`, at);
        return NOTHING;
    }
    if (!Array.isArray(value)) return mismatch();
    switch (prop.type) {
      case "elements":
      case "buttons":
        return this.elements(where, value, prop.type === "buttons", at);
      case "panels":
        return value.flatMap((panel) => {
          if (Array.isArray(panel)) return [this.elements(where, panel, false, at)];
          this.error(`${where} expects a list of component lists`, at);
          return [];
        });
      case "strings":
      case "numbers": {
        const wanted = prop.type === "strings" ? "strings" : "numbers";
        return value.filter((item) => {
          const ok = wanted === "strings" ? typeof item === "string" : isFiniteNumber(item);
          if (!ok) this.error(`${where} expects ${wanted}, but one item is ${describeValue(item)}`, at);
          return ok;
        });
      }
      case "pairs":
        return value.flatMap((item) => {
          if (Array.isArray(item) && item.length >= 2 && typeof item[0] === "string" && typeof item[1] === "string") return [[item[0], item[1]]];
          this.error(`${where} expects [string, string] pairs`, at);
          return [];
        });
      case "rows":
        return value.flatMap((row) => {
          if (!Array.isArray(row)) {
            this.error(`${where} expects rows of cells`, at);
            return [];
          }
          if (row.every((cell) => typeof cell === "string" || isFiniteNumber(cell))) return [row];
          this.error(`${where} expects text or number cells`, at);
          return [];
        });
      case "records":
        return value.filter((item) => this.record(where, prop, item, at));
    }
  }

  private elements(where: string, items: Value[], buttonsOnly: boolean, at: number): UIElement[] {
    const kept: UIElement[] = [];
    for (const item of items) {
      if (!(item instanceof UIElement)) {
        this.error(`${where} expects components, but one item is ${describeValue(item)}`, at);
      } else if (buttonsOnly && item.name !== "Button") {
        this.error(`${where} only accepts Button components, but got ${item.name}`, at);
      } else {
        kept.push(item);
      }
    }
    return kept;
  }

  private record(where: string, prop: PropDeclaration, item: Value, at: number): boolean {
    if (!isPlainObject(item)) {
      this.error(`${where} expects objects, but one item is ${describeValue(item)}`, at);
      return false;
    }
    for (const f of prop.fields!) {
      if (!Object.hasOwn(item, f.name)) {
        if (!f.required) continue;
        this.error(`${where} needs a '${f.name}' ${f.type}`, at);
        return false;
      }
      const value = item[f.name]!;
      if (f.type === "number" && !isFiniteNumber(value)) {
        this.error(`${where} field '${f.name}' expects number, but got ${describeValue(value)}`, at);
        return false;
      }
      if (f.type !== "number" && typeof value !== "string") {
        this.error(`${where} field '${f.name}' expects string, but got ${describeValue(value)}`, at);
        return false;
      }
      if (f.type === "enum" && !f.values!.includes(value as string)) {
        this.error(`${where} field '${f.name}' expects ${fieldTypeText(f)}, but got "${value as string}"`, at);
        return false;
      }
    }
    return true;
  }

  private postChecks(declaration: ComponentDeclaration, props: Record<string, Value>, at: number) {
    const { tableRows, chartPoints, tableColumns } = this.caps;
    const cut = (key: string, limit: number, message: (n: number) => string) => {
      const list = props[key] as Value[] | undefined;
      if (!list || list.length <= limit) return;
      this.error(message(list.length), at);
      props[key] = list.slice(0, limit);
    };
    switch (declaration.name) {
      case "Table": {
        const columns = props.columns as string[];
        const rows = props.rows as Value[][];
        const odd = rows.findIndex((row) => row.length !== columns.length);
        if (odd >= 0) this.error(`Table row ${odd + 1} has ${rows[odd]!.length} cells, but there are ${columns.length} column headers`, at);
        cut("rows", tableRows, (n) => `Table has ${n} rows; only the first ${tableRows} are shown`);
        cut("columns", tableColumns, (n) => `Table has ${n} columns; only the first ${tableColumns} are shown`);
        break;
      }
      case "Bars":
        cut("data", chartPoints, (n) => `Bars has ${n} bars; only the first ${chartPoints} are shown`);
        break;
      case "Line":
      case "Sparkline":
        cut("points", chartPoints, (n) => `${declaration.name} has ${n} points; only the first ${chartPoints} are shown`);
        break;
      case "Tabs":
      case "Accordion": {
        const key = declaration.name === "Tabs" ? "labels" : "titles";
        const labels = props[key] as string[];
        const panels = props.panels as Value[];
        if (labels.length !== panels.length) {
          this.error(`${declaration.name} needs one panel per entry — ${labels.length} ${key}, ${panels.length} panels`, at);
        }
        break;
      }
    }
  }

  private invoke(name: string, args: Expr[], at: number, depth: number): Result {
    const action = ["ask", "copy", "insert", "open"].find((a) => a === name.toLowerCase()) as UIAction["name"] | undefined;
    if (action) return this.action(action, args, at, depth);
    if (!["Count", "Sum", "Avg", "Percent", "Join"].includes(name)) {
      this.error(
        `unknown function or action '@${name}' — built-ins are @Count, @Sum, @Avg, @Percent, @Join; actions are @Ask, @Copy, @Insert, @Open`,
        at,
      );
      return NOTHING;
    }
    const values: Value[] = [];
    for (const arg of args) {
      const value = this.evaluate(arg, depth + 1);
      if (value === NOTHING) return NOTHING;
      values.push(value);
    }
    return this.builtin(name, values, at);
  }

  private builtin(name: string, args: Value[], at: number): Result {
    const fail = (message: string) => {
      this.error(message, at);
      return NOTHING;
    };
    const n = args.length;
    if (name === "Percent") {
      if (n !== 2) return fail(`@Percent takes 2 arguments, but got ${n}`);
      const [value = null, total = null] = args;
      if (!isFiniteNumber(value) || !isFiniteNumber(total)) return fail("@Percent expects two numbers");
      if (total === 0) return fail("@Percent needs a total above zero");
      return `${Math.floor((value / total) * 100 + 0.5)}%`;
    }
    if (name === "Join") {
      if (n !== 1 && n !== 2) return fail(`@Join takes 1 or 2 arguments, but got ${n}`);
      const [list = null, separator = null] = args;
      if (!Array.isArray(list) || !list.every((s) => typeof s === "string")) return fail(`@Join expects string[], but got ${describeValue(list)}`);
      if (n === 2 && typeof separator !== "string") return fail("@Join's separator must be a string");
      return this.cutString(list.join(n === 2 ? (separator as string) : ", "), at);
    }
    if (n !== 1) return fail(`@${name} takes 1 argument, but got ${n}`);
    const [list = null] = args;
    if (name === "Count") {
      if (Array.isArray(list) || typeof list === "string") return list.length;
      return fail(`@Count expects a list, but got ${describeValue(list)}`);
    }
    if (!Array.isArray(list) || !list.every(isFiniteNumber)) return fail(`@${name} expects number[], but got ${describeValue(list)}`);
    const sum = (list as number[]).reduce((a, b) => a + b, 0);
    if (name === "Sum") return sum;
    if (!list.length) return fail("@Avg needs at least one value");
    return sum / list.length;
  }

  private action(name: UIAction["name"], args: Expr[], at: number, depth: number): Result {
    const canonical = name.charAt(0).toUpperCase() + name.slice(1);
    if (args.length !== 1) {
      this.error(`@${canonical} takes one argument, but got ${args.length}`, at);
      return NOTHING;
    }
    const value = this.evaluate(args[0]!, depth + 1);
    if (value === NOTHING) return NOTHING;
    if (typeof value !== "string") {
      this.error(`@${canonical} expects a string, but got ${describeValue(value)}`, at);
      return NOTHING;
    }
    if (name === "open" && !isSafeOpenUrl(value)) {
      this.error(`@Open only opens http:// or https:// links — "${value}" was refused`, at);
      return NOTHING;
    }
    return new UIAction(name, value);
  }
}

function placedChildren(props: Record<string, Value>, measure: (e: UIElement) => number): number {
  let total = 0;
  const add = (list: Value) => {
    if (Array.isArray(list)) for (const item of list) if (item instanceof UIElement) total += measure(item);
  };
  add(props.children ?? null);
  if (Array.isArray(props.panels)) for (const panel of props.panels) add(panel);
  return total;
}

// What one element draws of its own, apart from its children.
function ownDrawn(declaration: ComponentDeclaration, props: Record<string, Value>): number {
  let entries = 1;
  let chars = 0;
  for (const prop of declaration.props) {
    const value = props[prop.name];
    if (typeof value === "string") chars += value.length;
    else if (Array.isArray(value) && prop.type !== "elements" && prop.type !== "buttons" && prop.type !== "panels") entries += value.length;
  }
  if (declaration.name === "Table") entries += (props.rows as Value[]).length * (props.columns as Value[]).length;
  if (declaration.name === "Code") entries += highlightCode(props.code as string, props.language as string).length;
  if (declaration.name === "Patch") entries += (props.diff as string).split("\n").length;
  return entries + Math.ceil(chars / TEXT_CHARS_PER_ENTRY);
}

export function evaluateVellumoUI(completed: CompletedProgram, options: EvaluateOptions = {}): EvaluateResult {
  const caps: Caps = { ...DEFAULT_CAPS, ...definedOnly(options.caps) };
  const { statements, length } = completed.program;
  const evaluator = new Evaluator(caps, completed.errors);
  const result = (tree: UIElement | null): EvaluateResult => ({ tree, errors: evaluator.errors, incomplete: completed.incomplete, nodes: evaluator.nodes });
  if (length > caps.programChars) {
    evaluator.errors.push({ message: `this program is ${length} characters; the limit is ${caps.programChars} — it was not rendered`, index: 0 });
    return result(null);
  }
  evaluator.define(statements);
  if (!evaluator.has("root")) {
    if (!completed.incomplete) {
      evaluator.errors.push({ message: "a VellumoUI program ends with `root = ...` — this one has no root statement", index: length });
    }
    return result(null);
  }
  const value = evaluator.root();
  if (value === NOTHING) return result(null);
  if (value instanceof UIElement) return result(value);
  evaluator.error(`root must be a component call, but it is ${describeValue(value)}`, evaluator.rootAt());
  return result(null);
}

function definedOnly(caps: Partial<Caps> | undefined): Partial<Caps> {
  const out: Partial<Caps> = {};
  for (const [key, value] of Object.entries(caps ?? {})) if (value !== undefined) out[key as keyof Caps] = value;
  return out;
}

export function compileVellumoUI(text: string, options: EvaluateOptions = {}): EvaluateResult {
  return evaluateVellumoUI(completeVellumoUIStream(text), options);
}

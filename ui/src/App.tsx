export function App() {
  return <main className="h-screen">Vellumo</main>;
}

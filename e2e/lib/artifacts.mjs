// Test artifacts (screenshots) go to artifacts/ at the repository root, which git ignores.
import { mkdirSync } from 'node:fs'
import path from 'node:path'
import { repoRoot } from './program.mjs'

export const artifactsDir = path.join(repoRoot, 'artifacts')

// Absolute path for an artifact file; creates the folder on first use.
export function artifactPath (name) {
  mkdirSync(artifactsDir, { recursive: true })
  return path.join(artifactsDir, name)
}
